// Regenerates tests/gif/gif-conformance.txt from the corpus: one line per
// file. Run it after a deliberate change and read the diff.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tests/gif/GifConformance.h"

// Lists the corpus first and stops with status 1 when it is empty, before the output is opened, so
// a missing corpus cannot truncate an existing table. Otherwise it writes a fixed explanatory
// header and then one gifconf::describe line for each file, in the order corpusGifs returned them.
// The first argument, when given, replaces the default output path.
int main(int argc, char** argv) {
    const auto files = gifconf::corpusGifs();
    if (files.empty()) {
        std::cerr << "GIF corpus not found at " << gifconf::gifDir() << "\n";
        return 1;
    }
    std::ofstream out(argc > 1 ? argv[1] : PICTOR_SOURCE_DIR "/tests/gif/gif-conformance.txt");
    out << "# GIF corpus results: file, then what loading gave (frames with pixels/all frames,\n"
           "# screen, warnings, CRC-32 of all frames' indices), the goldens that apply, and\n"
           "# whether giflib decodes the same indices. Made by gif_conformance_table.\n"
           "# A golden marked differ follows another policy than ours: frames beyond the\n"
           "# screen grow it, the first graphic control of a frame governs, pixels the data\n"
           "# does not reach keep index 0 (or the transparent one), a zero-sized frame takes\n"
           "# the screen's size.\n";
    for (const auto& rel : files) {
        out << gifconf::describe(rel) << "\n";
    }
    return 0;
}
