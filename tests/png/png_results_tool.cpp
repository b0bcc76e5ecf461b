// Regenerates tests/png/results.txt: one line per corpus file, the hash of
// our decoded planes or the exception it raises. A person reads the diff.
#include <cstdio>

#include "tests/png/PngCorpus.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? std::string(argv[1]) + "/png" : pngtest::corpusPngDir();
    if (dir.empty()) {
        std::fprintf(stderr, "corpus not found (set PICTOR_CORPUS_DIR)\n");
        return 1;
    }
    PngImageInitialize();
    std::printf(
        "# corpus file\tour result (regenerate: png_results_tool > tests/png/results.txt)\n");
    for (const auto& rel : pngtest::corpusFiles(dir))
        std::printf("%s\t%s\n", rel.c_str(),
                    pngtest::resultOf(pngtest::readFile(dir + "/" + rel)).c_str());
    PngImageFinalize();
    return 0;
}
