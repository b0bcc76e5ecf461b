// pictor-tool frames against the pygif suite's composed frames: every opaque
// golden pixel and every delay (in 12 ms units), for each test of the suite
// that lists frames. The goldens show an image with delay 0 together with the
// next one (unless the test forces animation), where we show every image for
// its own delay; those steps are left out of the comparison. Where our rules
// and the goldens part, the reason is in the table below, and the test makes
// sure the difference is still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"

namespace fs = std::filesystem;

namespace {

// PICTOR_CORPUS_DIR has to be defined as a string literal when this is compiled. All suite paths
// below hang off this one.
const fs::path kSuite = fs::path(PICTOR_CORPUS_DIR) / "gif" / "pygif-test-suite";

// Where the goldens and our rules differ, and why.
const std::map<std::string, std::string> kExpectedDifferences = {
    {"image-zero-height", "an image of height 0: the reader stops with a premature end of data"},
    {"image-zero-size", "an image of 0 x 0: the reader stops with a premature end of data"},
    {"image-overlap-bg", "a frame beyond the logical screen grows the screen to cover it (with a "
                         "warning); the goldens clip it to the screen"},
    {"image-outside-bg", "as image-overlap-bg, for a frame wholly outside the screen"},
    {"unknown-extension", "an extension label the reader does not know stops loading with "
                          "\"拡張子タイプが不明です\"; the goldens skip it"},
};

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Parses the suite's conf files into section, then key, then value. Keys before the first header
// land under the empty section name, a repeated key keeps its last value, and a file that can't be
// opened gives an empty map.
Ini readIni(const fs::path& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        // The cut comes first, so a '#' inside a value ends that value as well.
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        // For "[config]" the ']' is at 7, so substr(1, 6) yields "config". Whatever follows the
        // bracket, such as a carriage return, is dropped.
        if (line.size() > 2 && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // A string of blanks is safe here: the first erase empties it, then npos + 1 wraps to 0
        // and the second erase has nothing to remove.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        ini[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return ini;
}

// Splits at commas, strips leading spaces and drops empty items, so "a, b,,c" gives a, b and c.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> items;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        item.erase(0, item.find_first_not_of(' '));
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

// Binary mode keeps each byte as stored. A file that can't be opened gives an empty vector, which
// the size check in compareTest then reports for a screen that isn't empty.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line of the tool's frames.txt. The frame number indexes the file's own frames, and so the
// list from fileDelays; it need not equal the step's position.
struct Step {
    int frame;
    int delayMs;
    int disposal;
};

// When ran is false the test lists no frames and the caller ignores it. The difference text can
// also be a note about a larger screen, although all the opaque pixels agreed.
struct Outcome {
    bool ran = false;
    std::string firstDifference; // empty when everything agreed
    int compared = 0;
};

// The file delay of every frame (0 without a graphic control extension).
std::vector<int> fileDelays(const fs::path& gif) {
    TGIFImage image;
    image.SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
    try {
        // A failed load isn't an error here: the loop below takes the frames the image holds by
        // then, and compareTest treats a frame past the end of the list like one with delay 0.
        image.LoadFromFile(gif.string());
    } catch (const Exception&) {
    }
    std::vector<int> delays;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        auto* gce = image.Images()->FrameAt(i)->GraphicControlExtension();
        delays.push_back(gce ? gce->Delay() : 0);
    }
    return delays;
}

// Runs the tool on one test's input, pairs its steps with the goldens, then checks delay, size and
// pixels golden by golden. It returns at the first mismatch, so later goldens go unchecked.
Outcome compareTest(const std::string& name) {
    Outcome outcome;
    Ini ini = readIni(kSuite / (name + ".conf"));
    // This reference stays valid while later lookups add sections to ini, because inserting into a
    // std::map doesn't move its elements.
    auto& config = ini["config"];
    const std::vector<std::string> goldens = splitList(config["frames"]);
    if (goldens.empty()) {
        return outcome;
    }
    outcome.ran = true;
    const fs::path out = fs::path(::testing::TempDir()) / "pygif-frames" / name;
    // Clears the output of an earlier run, so that an old list or bitmap can't be compared in
    // place of a new one.
    fs::remove_all(out);
    const std::string command = std::string("\"") + PICTOR_TOOL + "\" frames \"" +
                                (kSuite / config["input"]).string() + "\" \"" + out.string() +
                                "\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        outcome.firstDifference = "pictor-tool frames failed";
        return outcome;
    }
    std::vector<Step> steps;
    std::ifstream list(out / "frames.txt");
    for (Step s{}; list >> s.frame >> s.delayMs >> s.disposal;) {
        steps.push_back(s);
    }
    const std::vector<int> delays = fileDelays(kSuite / config["input"]);
    const bool forced = config["force-animation"] == "yes";
    std::vector<std::size_t> shown; // the steps the goldens show
    // Keeps positions in steps, not frame numbers, since the bitmaps are named by position. With
    // file delays 10, 0, 5, 0 the steps 0, 2 and 3 are kept: the last one counts whatever its
    // delay.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto f = static_cast<std::size_t>(steps[i].frame);
        if (forced || i + 1 == steps.size() || (f < delays.size() && delays[f] != 0)) {
            shown.push_back(i);
        }
    }
    const int w = std::stoi(config["width"]);
    const int h = std::stoi(config["height"]);
    auto goldenPixels = [&](const std::string& frame) {
        return readBytes(kSuite / ini[frame]["pixels"]);
    };
    if (steps.empty()) {
        // No frame to show: right when the goldens show nothing either.
        for (const std::string& g : goldens) {
            const std::vector<std::uint8_t> rgba = goldenPixels(g);
            // Every fourth byte from 3 on is an alpha value; 255 marks a painted pixel.
            for (std::size_t i = 3; i < rgba.size(); i += 4) {
                if (rgba[i] == 255) {
                    outcome.firstDifference = "no frame shown, golden " + g + " is painted";
                    return outcome;
                }
            }
        }
        return outcome;
    }
    // Golden g is paired with shown[g] below, which needs equal counts.
    if (shown.size() != goldens.size()) {
        outcome.firstDifference = std::to_string(shown.size()) + " frames shown, goldens have " +
                                  std::to_string(goldens.size());
        return outcome;
    }
    // Held back until the end, so that a wrong delay or pixel is reported in preference to a mere
    // size difference.
    std::string grown;
    for (std::size_t g = 0; g < goldens.size(); ++g) {
        auto& section = ini[goldens[g]];
        const Step& step = steps[shown[g]];
        // A golden without a delay counts as 0 and gets the default. Clamping happens in file
        // units, before the conversion to milliseconds.
        const int goldenDelay = section.count("delay") ? std::stoi(section["delay"]) : 0;
        const int expectedMs = std::clamp(goldenDelay == 0 ? DefaultFrameDelay : goldenDelay,
                                          MinimumFrameDelay, MaximumFrameDelay) *
                               DelayUnitMs;
        if (step.delayMs != expectedMs) {
            outcome.firstDifference = goldens[g] + ": delay " + std::to_string(step.delayMs) +
                                      " ms, expected " + std::to_string(expectedMs);
            return outcome;
        }
        const std::vector<std::uint8_t> rgba = goldenPixels(goldens[g]);
        // Guards the indexing below: a 10 x 10 screen needs exactly 400 bytes.
        if (rgba.size() != std::size_t(w) * std::size_t(h) * 4) {
            outcome.firstDifference = goldens[g] + ": golden has no RGBA pixels";
            return outcome;
        }
        char file[32];
        // Step 7 reads frame-007.bmp. The buffer has room even for a 20-digit number.
        std::snprintf(file, sizeof file, "frame-%03zu.bmp", shown[g]);
        TBitmap ours;
        ours.LoadFromFile((out / file).string());
        // A larger screen is compared where it overlaps the golden's.
        if (ours.Width() < w || ours.Height() < h) {
            outcome.firstDifference = goldens[g] + ": smaller screen";
            return outcome;
        }
        if (ours.Width() != w || ours.Height() != h) {
            grown = "agrees on the golden's screen, ours is " + std::to_string(ours.Width()) +
                    " x " + std::to_string(ours.Height());
        }
        // Must come before ScanLine, because the loop steps through each row at 3 bytes per pixel.
        ours.SetPixelFormat(pf24bit);
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(ours.ScanLine(y));
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
                if (p[3] != 255) {
                    continue; // the goldens leave the background unpainted
                }
                const std::uint8_t* q = row + 3 * std::size_t(x);
                // Our rows hold blue, green, red while the goldens hold red, green, blue, hence
                // the crossed indices.
                if (q[2] != p[0] || q[1] != p[1] || q[0] != p[2]) {
                    char at[96];
                    std::snprintf(at, sizeof at, ": pixel (%d, %d) is %d,%d,%d, golden %d,%d,%d", x,
                                  y, q[2], q[1], q[0], p[0], p[1], p[2]);
                    outcome.firstDifference = goldens[g] + at;
                    return outcome;
                }
                ++outcome.compared;
            }
        }
    }
    // Still empty if every screen had the golden's size; otherwise the test counts as differing
    // even though its pixels agree.
    outcome.firstDifference = grown;
    return outcome;
}

TEST(GifPygifFrames, ComposedFramesAndDelaysMatchTheGoldens) {
    // Without the suite the test is skipped, not failed.
    if (!fs::exists(kSuite / "TESTS")) {
        GTEST_SKIP() << "pygif test suite not found at " << kSuite;
    }
    std::ifstream tests(kSuite / "TESTS");
    int agreed = 0, differing = 0;
    for (std::string name; std::getline(tests, name);) {
        if (name.empty()) {
            continue;
        }
        const Outcome o = compareTest(name);
        if (!o.ran) {
            continue;
        }
        const auto expected = kExpectedDifferences.find(name);
        if (expected == kExpectedDifferences.end()) {
            EXPECT_EQ(o.firstDifference, "") << name;
        } else {
            // Fails once a listed test agrees, so its entry then has to leave the table.
            EXPECT_NE(o.firstDifference, "")
                << name << ": listed as differing (" << expected->second << ") but now agrees";
        }
        (o.firstDifference.empty() ? agreed : differing)++;
        // The temporary string behind c_str() lives until the whole printf call is done.
        std::printf("pygif %-45s %s\n", name.c_str(),
                    o.firstDifference.empty()
                        ? ("agrees (" + std::to_string(o.compared) + " pixels)").c_str()
                        : o.firstDifference.c_str());
    }
    // Only tests that ran are counted, and the differing ones include those the table expects.
    std::printf("pygif: %d agree, %d differ\n", agreed, differing);
}

} // namespace
