// Every corpus GIF that loads is saved and loaded again: the frames stay the
// same, giflib reads what we wrote as we hold it (and as it read the
// original), and gifsicle parses the written file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include "tests/gif/GifConformance.h"
#include "tests/gif/GifOracle.h"

namespace {

namespace fs = std::filesystem;

bool haveGifsicle() {
    return std::system("gifsicle --version > /dev/null 2>&1") == 0;
}

bool hasEmptyText(TGIFImage& image) {
    for (int i = 0; i < image.Images()->Count(); ++i) {
        TGIFExtensionList* list = image.Images()->FrameAt(i)->Extensions();
        for (int k = 0; k < list->Count(); ++k) {
            if (auto* c = dynamic_cast<TGIFCommentExtension*>(list->ExtensionAt(k))) {
                if (c->Text().Text().empty()) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

TEST(GifRoundTrip, CorpusSavesAndLoadsAgain) {
    const auto files = gifconf::corpusGifs();
    if (files.empty()) {
        GTEST_SKIP() << "GIF corpus not found at " << gifconf::gifDir()
                     << " (set PICTOR_CORPUS_DIR)";
    }
    const bool gifsicle = haveGifsicle();
    const fs::path dir = fs::temp_directory_path() / ("gif-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int loaded = 0, written = 0, refused = 0, giflibOriginal = 0, parsed = 0, emptyText = 0;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const gifconf::Bytes original = gifconf::readFile(gifconf::gifDir() + "/" + rel);
        gifconf::Decoded d = gifconf::decode(original);
        if (!d.error.empty() || d.image->Empty()) {
            continue;
        }
        ++loaded;
        const auto ours = giforacle::ourFrames(*d.image);
        gifconf::Bytes saved;
        try {
            saved = giforacle::saveToBytes(*d.image);
        } catch (const GIFException& e) {
            // A pixel beyond its frame's own colour table cannot be written.
            EXPECT_EQ(e.Message(), gifconsts::sInvalidColor);
            ++refused;
            std::cout << "not written (pixel beyond its table): " << rel << "\n";
            continue;
        }
        ++written;
        EXPECT_EQ(
            giforacle::difference(giforacle::ourFrames(*giforacle::loadFromBytes(saved)), ours),
            "");
        // giflib refuses a file without any picture, as it refuses such
        // originals, and misreads an extension without data sub-blocks (an
        // empty comment is written so) as if the next block were its data.
        const auto fromSaved = giforacle::giflibFrames(saved);
        if (!fromSaved && hasEmptyText(*d.image)) {
            ++emptyText;
        } else if (!ours.empty()) {
            EXPECT_TRUE(fromSaved) << "giflib refuses what we wrote";
        }
        if (fromSaved) {
            EXPECT_EQ(giforacle::difference(*fromSaved, ours), "");
        }
        const auto fromOriginal = giforacle::giflibFrames(original);
        if (fromSaved && fromOriginal) {
            ++giflibOriginal;
            EXPECT_EQ(fromOriginal->size(), fromSaved->size());
            for (std::size_t i = 0; i < std::min(fromSaved->size(), fromOriginal->size()); ++i) {
                EXPECT_EQ((*fromOriginal)[i].indices, (*fromSaved)[i].indices) << i;
                EXPECT_EQ((*fromOriginal)[i].rect, (*fromSaved)[i].rect) << i;
            }
        }
        if (gifsicle) {
            const fs::path out = dir / "out.gif";
            std::ofstream(out, std::ios::binary)
                .write(reinterpret_cast<const char*>(saved.data()),
                       static_cast<std::streamsize>(saved.size()));
            const std::string command = "gifsicle --info '" + out.string() + "' > /dev/null 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << "gifsicle --info fails";
            ++parsed;
        }
    }
    fs::remove_all(dir);
    std::cout << "corpus round trip: " << loaded << " loaded, " << written << " written, "
              << refused << " refused (pixel beyond its table), " << giflibOriginal
              << " compared with giflib's reading of the original, " << emptyText
              << " with an empty comment that giflib misreads, " << parsed
              << " parsed by gifsicle\n";
    EXPECT_GT(written, 0);
    if (!gifsicle) {
        std::cout << "gifsicle not installed: --info not checked\n";
    }
}
