// The list of lenient rules stays the list of every warning: each warning
// the codec raises names its rule, none passes a message of its own, and
// every rule of the list is raised somewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "codecs/gifimg/GifLenientRules.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names `pattern`'s first group matches in `text`.
std::set<std::string> namesIn(const std::string& text, const std::regex& pattern) {
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

} // namespace

TEST(GifLenientRules, EveryWarningTheCodecRaisesNamesItsRule) {
    const fs::path dir = fs::path(PICTOR_SOURCE_DIR) / "codecs" / "gifimg";
    // A message of the codec's message unit (sOutOfData, gifconsts::sBadBlock)
    // among a warning call's arguments.
    const std::regex bareMessage(R"(\b(gifconsts::)?s[A-Z][A-Za-z]+\b)");
    const std::regex ruleUse(R"(LenientRule::(\w+))");
    std::set<std::string> used;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".cpp") {
            continue;
        }
        const std::string source = readText(entry.path());
        for (std::size_t at = source.find("Warning("); at != std::string::npos;
             at = source.find("Warning(", at + 1)) {
            const std::string call = source.substr(at, source.find(';', at) - at);
            EXPECT_FALSE(std::regex_search(call, bareMessage))
                << entry.path().filename().string() << ": " << call;
            const std::set<std::string> names = namesIn(call, ruleUse);
            used.insert(names.begin(), names.end());
        }
    }
    const std::string list = readText(dir / "GifLenientRules.h");
    const std::string enumeration =
        list.substr(list.find("enum class LenientRule {"), list.find("};") - list.find("enum"));
    const std::set<std::string> listed = namesIn(enumeration, std::regex(R"(\n\s+(\w+),)"));
    EXPECT_EQ(listed.size(), gifdetail::LenientRules.size());
    EXPECT_EQ(used, listed);
}
