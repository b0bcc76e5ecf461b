// The corpus pass: every file loads or fails as recorded in the checked-in
// table (gif-conformance.txt, made by gif_conformance_table through
// scripts/regen-tables), the giflib goldens match, and giflib's own decode
// gives the same indices.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gif/GifConformance.h"

using namespace gifconf;

namespace {

std::string tablePath() {
    return std::string(PICTOR_SOURCE_DIR) + "/tests/gif/gif-conformance.txt";
}

std::vector<std::string> corpusOrSkip() {
    auto files = corpusGifs();
    return files;
}

} // namespace

TEST(GifConformance, TableMatchesTheCorpus) {
    const auto files = corpusOrSkip();
    if (files.empty()) {
        GTEST_SKIP() << "GIF corpus not found at " << gifDir() << " (set PICTOR_CORPUS_DIR)";
    }
    std::ifstream in(tablePath());
    ASSERT_TRUE(in) << "missing " << tablePath();
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        table[line.substr(0, line.find('\t'))] = line;
    }
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const std::string now = describe(rel);
        auto it = table.find(rel);
        ASSERT_NE(it, table.end()) << "not in the table: " << now;
        EXPECT_EQ(now, it->second) << "regenerate with scripts/regen-tables and read the diff";
    }
}

// The head names the policies from the codec's list of lenient rules.
TEST(GifConformance, TableHeadComesFromTheLenientRules) {
    std::ifstream in(tablePath());
    ASSERT_TRUE(in) << "missing " << tablePath();
    std::string head;
    std::string line;
    while (std::getline(in, line) && !line.empty() && line[0] == '#') {
        head += line + "\n";
    }
    EXPECT_EQ(head, tableHead());
}

TEST(GifConformance, GiflibGoldensAndGiflibDecode) {
    const auto files = corpusOrSkip();
    if (files.empty()) {
        GTEST_SKIP() << "GIF corpus not found at " << gifDir() << " (set PICTOR_CORPUS_DIR)";
    }
    int compared = 0;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        const Bytes bytes = readFile(gifDir() + "/" + rel);
        Decoded d = decode(bytes);
        if (rel.rfind("giflib/", 0) == 0) {
            ASSERT_TRUE(d.error.empty()) << d.error;
            const std::string verdicts = goldenVerdicts(rel, *d.image);
            EXPECT_EQ(verdicts.find(":differ"), std::string::npos) << verdicts;
        }
        if (!d.error.empty() || !giflibDecode(bytes).ok) {
            continue;
        }
        EXPECT_EQ(compareWithGiflib(*d.image, bytes), "same");
        ++compared;
    }
    EXPECT_GT(compared, 0);
}
