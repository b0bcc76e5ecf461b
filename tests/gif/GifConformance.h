// The conformance pass over the GIF corpus: one line per file with what our
// decoder made of it, the golden outputs that apply, and the comparison with
// giflib's own decode. Shared by the test and the table regeneration tool.
#pragma once

#include <gif_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/Strings.h"
#include "codecs/gifimg/GIFImg.h"
#include "codecs/gifimg/GifLenientRules.h"

namespace gifconf {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The environment variable wins over the directory compiled in through the macro of the same name.
inline std::string corpusDir() {
    if (const char* env = std::getenv("PICTOR_CORPUS_DIR")) {
        return env;
    }
    return PICTOR_CORPUS_DIR;
}

inline std::string gifDir() {
    return corpusDir() + "/gif";
}

// Paths are relative to the GIF directory and use forward slashes, because goldenVerdicts compares
// their directory part with fixed strings. A missing corpus gives an empty list, not an error.
inline std::vector<std::string> corpusGifs() {
    std::vector<std::string> out;
    if (!fs::is_directory(gifDir())) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(gifDir())) {
        if (e.is_regular_file() && LowerCase(e.path().extension().string()) == ".gif") {
            out.push_back(fs::relative(e.path(), gifDir()).generic_string());
        }
    }
    // Directory iteration has no defined order; sorting keeps the table lines in the same place
    // from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened comes back as empty bytes, so callers that must tell the two apart
// check for existence first.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Passing an earlier result as `start` continues that sum, as if the two buffers were one.
inline std::uint32_t crc(const Bytes& b, std::uint32_t start = 0) {
    return static_cast<std::uint32_t>(crc32(start, b.data(), static_cast<uInt>(b.size())));
}

// `image` is set even after a failed load, so `error` has to be checked before its frames are
// relied on.
struct Decoded {
    std::unique_ptr<TGIFImage> image;
    std::vector<std::string> warnings;
    std::string error; // "Class: message" when loading failed
};

inline Decoded decode(const Bytes& bytes) {
    Decoded d;
    d.image = std::make_unique<TGIFImage>();
    // The handler has to be in place before loading, since warnings are reported while the stream
    // is read.
    d.image->SetOnWarning(
        [&w = d.warnings](TObject*, TGIFSeverity, const std::string& msg) { w.push_back(msg); });
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    // Library exceptions become text with the class name in front, so a refused file yields a
    // table line instead of ending the pass. Other exception types go through to the caller.
    try {
        d.image->LoadFromStream(s);
    } catch (const Exception& e) {
        d.error = std::string(e.ClassName()) + ": " + e.Message();
    }
    return d;
}

// The image list may also hold entries without pixels, such as one made for a comment after the
// last picture. They are left out here, so an index into this result can differ from the one in
// Images(). The image still owns the frames.
inline std::vector<TGIFFrame*> pictureFrames(TGIFImage& image) {
    std::vector<TGIFFrame*> out;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        if (!image.Images()->FrameAt(i)->Empty()) {
            out.push_back(image.Images()->FrameAt(i));
        }
    }
    return out;
}

// An index beyond the table reads as black, so damaged or short tables still give a comparable
// picture.
inline TGIFColor colorAt(TGIFColorMap* map, int index) {
    if (index < map->Count()) {
        return map->Data()[index];
    }
    return TGIFColor{0, 0, 0};
}

// giflib's gif2rgb -1: the screen filled with the background index, every
// frame copied in its rectangle, the last frame's table for all of it.
inline Bytes giflibComposite(TGIFImage& image) {
    const int w = image.Width(), h = image.Height();
    // The canvas holds indices, not colours: the lookup has to wait until the table of the last
    // frame is known.
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(w) * h, image.BackgroundColorIndex());
    auto frames = pictureFrames(image);
    for (TGIFFrame* f : frames) {
        // Parts beyond the right and bottom edges are cut off. Transparent pixels are copied like
        // others, so they overwrite what lies below.
        for (int y = 0; y < f->Height() && f->Top() + y < h; ++y) {
            for (int x = 0; x < f->Width() && f->Left() + x < w; ++x) {
                idx[static_cast<std::size_t>(f->Top() + y) * w + f->Left() + x] =
                    f->Data()[static_cast<std::size_t>(y) * f->Width() + x];
            }
        }
    }
    // An earlier frame with its own table is therefore shown in the last frame's colours. Without
    // a picture the global table colours the background.
    TGIFColorMap* map = frames.empty() ? image.GlobalColorMap() : frames.back()->ActiveColorMap();
    Bytes rgb;
    rgb.reserve(idx.size() * 3);
    for (std::uint8_t i : idx) {
        const TGIFColor c = colorAt(map, i);
        rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    return rgb;
}

// gifclrmp: the global table, or the last frame's when there is none.
inline std::string giflibMapDump(TGIFImage& image) {
    auto frames = pictureFrames(image);
    // A file with neither a global table nor a picture falls back to the empty global table, so
    // the dump is empty text.
    TGIFColorMap* map = image.GlobalColorMap()->Count() > 0 || frames.empty()
                            ? image.GlobalColorMap()
                            : frames.back()->ActiveColorMap();
    std::ostringstream out;
    for (int i = 0; i < map->Count(); ++i) {
        const TGIFColor c = map->Data()[i];
        // The columns must match the golden file byte for byte: index 0 in pure red gives "  0 255
        // 0   0".
        out << Format("%3d %3d %3d %3d\n", {i, int(c.Red), int(c.Green), int(c.Blue)});
    }
    return out.str();
}

// Frame 0 on a clear canvas of the screen size, RGBA or BGRA: transparent
// pixels and uncovered areas 0.
inline Bytes frameZeroCanvas(TGIFImage& image, bool bgra) {
    const int w = image.Width(), h = image.Height();
    Bytes out(static_cast<std::size_t>(w) * h * 4, 0);
    auto frames = pictureFrames(image);
    if (frames.empty()) {
        return out;
    }
    TGIFFrame* f = frames.front();
    TGIFColorMap* map = f->ActiveColorMap();
    // Pixels are 0 to 255, so -1 matches none of them and stands for no transparency.
    const int t = f->Transparent() ? f->GraphicControlExtension()->TransparentColorIndex() : -1;
    for (int y = 0; y < f->Height() && f->Top() + y < h; ++y) {
        for (int x = 0; x < f->Width() && f->Left() + x < w; ++x) {
            const int i = f->Data()[static_cast<std::size_t>(y) * f->Width() + x];
            // Skipping leaves the four zero bytes from the initial fill, colour included.
            if (i == t) {
                continue;
            }
            const TGIFColor c = colorAt(map, i);
            std::uint8_t* p =
                &out[(static_cast<std::size_t>(f->Top() + y) * w + f->Left() + x) * 4];
            p[0] = bgra ? c.Blue : c.Red;
            p[1] = c.Green;
            p[2] = bgra ? c.Red : c.Blue;
            p[3] = 255;
        }
    }
    return out;
}

// image-gif's sum: every frame's own rectangle as RGBA, transparent A = 0.
inline std::uint32_t imageGifChecksum(TGIFImage& image) {
    // The sum runs on from frame to frame in file order. Frames are not clipped to the screen, and
    // a transparent pixel keeps its table colour with only A set to 0, unlike in frameZeroCanvas.
    std::uint32_t sum = 0;
    for (TGIFFrame* f : pictureFrames(image)) {
        TGIFColorMap* map = f->ActiveColorMap();
        const int t = f->Transparent() ? f->GraphicControlExtension()->TransparentColorIndex() : -1;
        Bytes rgba;
        rgba.reserve(static_cast<std::size_t>(f->DataSize()) * 4);
        for (int k = 0; k < f->DataSize(); ++k) {
            const int i = f->Data()[k];
            const TGIFColor c = colorAt(map, i);
            rgba.insert(rgba.end(),
                        {c.Red, c.Green, c.Blue, static_cast<std::uint8_t>(i == t ? 0 : 255)});
        }
        sum = crc(rgba, sum);
    }
    return sum;
}

// Low byte first: 0x01020304 is appended as 04 03 02 01.
inline void putU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// The Wuffs checksum of a one-picture file, for the loop counts and frame
// times such a file may carry.
inline std::vector<std::uint32_t> niaChecksums(TGIFImage& image) {
    const auto w = static_cast<std::uint32_t>(image.Width());
    const auto h = static_cast<std::uint32_t>(image.Height());
    const Bytes pixels = frameZeroCanvas(image, true);
    std::vector<std::uint32_t> out;
    auto frames = pictureFrames(image);
    // A frame without a graphic control extension counts as having no delay.
    const std::uint64_t delay = frames.empty() || !frames[0]->GraphicControlExtension()
                                    ? 0
                                    : frames[0]->GraphicControlExtension()->Delay();
    // Two times and two loop values give four candidate sums. A delay of 10 becomes 70560000; from
    // a delay of 609 the product no longer fits in 32 bits, hence the 64-bit type and the two
    // halves below. With delay 0 both times coincide and the sums repeat.
    for (std::uint64_t time : {std::uint64_t(0), delay * 7056000u}) {
        for (std::uint32_t loop : {0u, 1u}) {
            Bytes b = {0x6E, 0xC3, 0xAF, 0x41, 0xFF, 0x62, 0x6E, 0x34};
            putU32(b, w);
            putU32(b, h);
            putU32(b, static_cast<std::uint32_t>(time));
            putU32(b, static_cast<std::uint32_t>(time >> 32));
            b.insert(b.end(), {0x6E, 0xC3, 0xAF, 0x45, 0xFF, 0x62, 0x6E, 0x34});
            putU32(b, w);
            putU32(b, h);
            b.insert(b.end(), pixels.begin(), pixels.end());
            // Four bytes a pixel leave a length that is not a multiple of 8 just when both sides
            // are odd. A 3 x 3 picture has 36 bytes and is padded to 40.
            if ((w & 1) && (h & 1)) {
                putU32(b, 0);
            }
            putU32(b, loop);
            b.insert(b.end(), {0x00, 0x00, 0x00, 0x80});
            out.push_back(crc(b));
        }
    }
    return out;
}

// giflib's frames: "fails" when DGifSlurp refuses the file.
struct GiflibFrames {
    // Stays false when opening or reading fails, and both lists are then empty. Otherwise `frames`
    // and `rects` run in parallel, one entry per giflib image.
    bool ok = false;
    std::vector<Bytes> frames;
    std::vector<std::array<int, 4>> rects;
};

// giflib's read callback. UserData is the pair handed to DGifOpen, whose second part is the read
// position kept between calls. Near the end it returns fewer bytes than asked, and then 0.
inline int readFromMemory(GifFileType* gif, GifByteType* buf, int size) {
    auto* src = static_cast<std::pair<const Bytes*, std::size_t>*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), src->first->size() - src->second);
    std::memcpy(buf, src->first->data() + src->second, n);
    src->second += n;
    return static_cast<int>(n);
}

inline GiflibFrames giflibDecode(const Bytes& bytes) {
    GiflibFrames out;
    std::pair<const Bytes*, std::size_t> src{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, readFromMemory, &error);
    // DGifOpen already reads the file's header, so a bad start is refused here, before there is a
    // handle to close.
    if (!gif) {
        return out;
    }
    if (DGifSlurp(gif) == GIF_OK) {
        out.ok = true;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            const std::size_t n = static_cast<std::size_t>(s.ImageDesc.Width) * s.ImageDesc.Height;
            // The pixels are copied because DGifCloseFile releases giflib's own buffers. The close
            // below also runs when DGifSlurp failed.
            out.frames.emplace_back(s.RasterBits, s.RasterBits + n);
            out.rects.push_back(
                {s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height});
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// "same" when every frame giflib made has our indices; else where they part.
inline std::string compareWithGiflib(TGIFImage& image, const Bytes& bytes) {
    const GiflibFrames g = giflibDecode(bytes);
    if (!g.ok) {
        return "fails";
    }
    auto ours = pictureFrames(image);
    if (ours.size() != g.frames.size()) {
        // Our count comes first: "frames:2/3" means we found two pictures and giflib three.
        return Format("frames:%d/%d", {int(ours.size()), int(g.frames.size())});
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Bytes mine(ours[i]->Data(), ours[i]->Data() + ours[i]->DataSize());
        // Different lengths count as a difference too. Only indices are compared, not places or
        // colours, and the first frame that differs ends the search.
        if (mine != g.frames[i]) {
            return Format("differs@%d", {int(i)});
        }
    }
    return "same";
}

struct Conf {
    std::string frame0Pixels;
    int frames = 0;
};

// A missing file gives an empty result, which goldenVerdicts takes as nothing to compare. "frames
// = " is accepted in whichever section it stands, "pixels = " just in [frame0]; both prefixes are
// 9 characters long.
inline Conf readPygifConf(const std::string& path) {
    Conf c;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line;
        } else if (line.rfind("frames = ", 0) == 0) {
            std::istringstream list(line.substr(9));
            std::string name;
            while (std::getline(list, name, ',')) {
                // Blank names do not count: "a, b," gives 2, and an empty list gives 0.
                c.frames += Trim(name).empty() ? 0 : 1;
            }
        } else if (section == "[frame0]" && line.rfind("pixels = ", 0) == 0) {
            c.frame0Pixels = line.substr(9);
        }
    }
    return c;
}

// Splits at the first separator, so "a:b:c" maps "a" to "b:c". Lines without one are skipped, a
// repeated key keeps its last value, and spaces are not trimmed.
inline std::map<std::string, std::string> loadKeyValues(const std::string& path, char sep) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto p = line.find(sep);
        if (p != std::string::npos) {
            out[line.substr(0, p)] = line.substr(p + 1);
        }
    }
    return out;
}

// The golden outputs that apply to `rel` and whether ours matches them:
// "name:match" or "name:differ", joined by spaces.
inline std::string goldenVerdicts(const std::string& rel, TGIFImage& image) {
    std::vector<std::string> verdicts;
    const fs::path p(rel);
    const std::string stem = p.stem().string();
    const std::string dir = p.parent_path().generic_string();
    auto verdict = [&](const std::string& name, bool match) {
        verdicts.push_back(name + (match ? ":match" : ":differ"));
    };
    if (dir == "giflib") {
        const std::string base = gifDir() + "/giflib/golden/" + stem;
        // A golden file that is not there gives no verdict at all, rather than a mismatch.
        if (fs::exists(base + ".rgb")) {
            verdict("giflib-rgb", readFile(base + ".rgb") == giflibComposite(image));
        }
        if (fs::exists(base + ".map")) {
            const Bytes map = readFile(base + ".map");
            verdict("giflib-map", std::string(map.begin(), map.end()) == giflibMapDump(image));
        }
    }
    if (dir == "pygif-test-suite") {
        const Conf c = readPygifConf(gifDir() + "/pygif-test-suite/" + stem + ".conf");
        // Still files whose pictures pygif combines into one frame do not
        // compare with our frame 0.
        if (!c.frame0Pixels.empty() && c.frames == int(pictureFrames(image).size())) {
            verdict("pygif-frame0", readFile(gifDir() + "/pygif-test-suite/" + c.frame0Pixels) ==
                                        frameZeroCanvas(image, false));
        }
    }
    if (dir == "image-gif/samples") {
        // Read on first use and kept for the files that follow.
        static const auto sums = loadKeyValues(gifDir() + "/image-gif/results.txt", ':');
        auto it = sums.find("tests/samples/" + p.filename().string());
        if (it != sums.end()) {
            verdict("image-gif", std::stoul(it->second) == imageGifChecksum(image));
        }
    }
    if (dir.rfind("wuffs", 0) == 0 && pictureFrames(image).size() == 1) {
        static const auto lines = [] {
            std::map<std::string, std::uint32_t> m;
            std::ifstream in(gifDir() + "/wuffs/nia-checksums-of-data.txt");
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string status, hex, path;
                // Lines whose second field is not exactly 8 lowercase hex digits are passed over.
                // This keeps headings out of the map and makes the conversion below sure to
                // succeed.
                if ((fields >> status >> hex >> path) && hex.size() == 8 &&
                    hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
                    m[path] = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
                }
            }
            return m;
        }();
        // The list names files by their original place: "wuffs/a.gif" is looked up as
        // "test/data/a.gif".
        const std::string key = "test/data/" + rel.substr(std::string("wuffs/").size());
        auto it = lines.find(key);
        if (it != lines.end()) {
            const auto sums = niaChecksums(image);
            // The list does not tell which loop count and time went into a sum, so a hit on one of
            // the candidates counts as a match.
            verdict("wuffs-frame0", std::find(sums.begin(), sums.end(), it->second) != sums.end());
        }
    }
    std::string out;
    for (const auto& v : verdicts) {
        // Each verdict brings its own leading space, so describe can append the result directly,
        // even when it is empty.
        out += " " + v;
    }
    return out;
}

// `text` as comment lines of at most 80 columns, words kept whole.
inline std::string commentLines(const std::string& text) {
    std::string out;
    std::string line = "#";
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (line.size() > 1 && line.size() + 1 + word.size() > 80) {
            out += line + "\n";
            line = "#";
        }
        line += " " + word;
    }
    return out + line + "\n";
}

// The head of the table. The policies it names are the lenient rules that
// the goldens of other decoders do not follow.
inline std::string tableHead() {
    using gifdetail::LenientRule;
    std::string policies;
    for (LenientRule rule : {LenientRule::FrameBeyondScreen, LenientRule::SecondGraphicControl,
                             LenientRule::DataEndsEarly, LenientRule::ZeroSizedFrame}) {
        policies +=
            (policies.empty() ? "" : ", ") + std::string(gifdetail::lenientRule(rule).Instead);
    }
    return "# GIF corpus results: file, then what loading gave (frames with pixels/all frames,\n"
           "# screen, warnings, CRC-32 of all frames' indices), the goldens that apply, and\n"
           "# whether giflib decodes the same indices. Made by gif_conformance_table.\n" +
           commentLines("A golden marked differ follows another policy than ours: " + policies +
                        ".");
}

// One table line: what loading gave, the goldens, giflib's verdict.
inline std::string describe(const std::string& rel) {
    const Bytes bytes = readFile(gifDir() + "/" + rel);
    Decoded d = decode(bytes);
    std::string line = rel + "\t";
    if (!d.error.empty()) {
        line += "error " + d.error;
        // giflib's result is noted for refused files as well, which shows whether the two decoders
        // agree on refusing. No goldens are checked here.
        const GiflibFrames g = giflibDecode(bytes);
        line += g.ok ? " giflib:decodes" : " giflib:fails";
        return line;
    }
    std::uint32_t sum = 0;
    auto frames = pictureFrames(*d.image);
    for (TGIFFrame* f : frames) {
        const Bytes px(f->Data(), f->Data() + f->DataSize());
        // One running sum over the indices of the pictures in file order; places and colours do
        // not enter it.
        sum = crc(px, sum);
    }
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08x", sum);
    // The first frame number counts pictures, the second the whole image list, so 1/2 means one
    // entry has no pixels.
    line += Format("ok frames=%d/%d screen=%dx%d warnings=%d indices=%s",
                   {int(frames.size()), d.image->Images()->Count(), d.image->Width(),
                    d.image->Height(), int(d.warnings.size()), hex});
    line += goldenVerdicts(rel, *d.image);
    line += " giflib:" + compareWithGiflib(*d.image, bytes);
    return line;
}

} // namespace gifconf
