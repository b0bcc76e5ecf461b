// Makes tests/gif/gif-conformance.txt from the corpus: one line per file.
// scripts/regen-tables runs it; read the diff after a deliberate change.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tests/gif/GifConformance.h"

int main(int argc, char** argv) {
    const auto files = gifconf::corpusGifs();
    if (files.empty()) {
        std::cerr << "GIF corpus not found at " << gifconf::gifDir() << "\n";
        return 1;
    }
    std::ofstream out(argc > 1 ? argv[1] : PICTOR_SOURCE_DIR "/tests/gif/gif-conformance.txt");
    out << gifconf::tableHead();
    for (const auto& rel : files) {
        out << gifconf::describe(rel) << "\n";
    }
    return 0;
}
