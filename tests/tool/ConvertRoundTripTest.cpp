// pictor-tool convert over the corpus: every file that loads goes into each
// format with a writer and from there back into its own, and each step keeps
// the pixels and alpha that both of its formats can hold (JPEG within its
// coding error). Steps that cannot are listed with their reason.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "codecs/Codecs.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/BitmapFile.h"
#include "graphics/Graphics.h"

namespace {

namespace fs = std::filesystem;

// Straight (not premultiplied) RGBA, four bytes a pixel.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
};

std::string extensionOf(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpeg" ? ".jpg" : ext;
}

// The graphic drawn over black and over white: the two differ by its alpha.
Rgba drawn(TGraphic& g) {
    Rgba out{g.Width(), g.Height(), {}};
    TBitmap onBlack, onWhite;
    for (auto [bitmap, color] : {std::pair{&onBlack, clBlack}, std::pair{&onWhite, clWhite}}) {
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(out.width, out.height);
        bitmap->Canvas()->Brush()->SetColor(color);
        bitmap->Canvas()->FillRect(Rect(0, 0, out.width, out.height));
        bitmap->Canvas()->Draw(0, 0, &g);
    }
    out.px.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::uint8_t* o = out.px.data();
    for (int y = 0; y < out.height; ++y) {
        const auto* b = static_cast<const std::uint8_t*>(onBlack.ScanLine(y));
        const auto* w = static_cast<const std::uint8_t*>(onWhite.ScanLine(y));
        for (int x = 0; x < out.width; ++x, b += 3, w += 3, o += 4) {
            const int a = std::clamp(255 - (w[1] - b[1]), 0, 255);
            for (int c = 0; c < 3; ++c)
                o[2 - c] =
                    a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (b[c] * 255 + a / 2) / a));
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// What our readers make of a file: alpha as stored where the format keeps it
// (PNG alpha planes, BMP alpha masks), else the drawn picture.
Rgba readRgbaAlone(const fs::path& path) {
    const std::string ext = extensionOf(path);
    if (ext == ".bmp") {
        TMemoryStream stream;
        stream.LoadFromFile(path.string());
        std::vector<std::uint8_t> bits;
        DibTarget target;
        decodeBmpFile(static_cast<const std::uint8_t*>(stream.Memory()),
                      static_cast<std::size_t>(stream.Size()), [&](const DibTarget& t) {
                          target = t;
                          bits.assign(*AlignedImageBytes(t.width, t.height, t.bitCount), 0);
                          return bits.data();
                      });
        if (target.alpha) {
            Rgba out{target.width, target.height, {}};
            out.px.resize(bits.size());
            const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
            for (int y = 0; y < target.height; ++y) {
                const std::uint8_t* s = bits.data() + (target.height - 1 - y) * stride;
                std::uint8_t* d = out.px.data() + y * stride;
                for (int x = 0; x < target.width; ++x, s += 4, d += 4)
                    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
            }
            return out;
        }
    }
    if (ext == ".png") {
        TPngImage png;
        png.LoadFromFile(path.string());
        const int type = png.Header()->ColorType();
        if (type == 4 || type == 6) {
            Rgba out{png.Width(), png.Height(), {}};
            out.px.resize(static_cast<std::size_t>(out.width) * out.height * 4);
            const int step = type == 4 ? 1 : 3;
            std::uint8_t* d = out.px.data();
            for (int y = 0; y < out.height; ++y) {
                const std::uint8_t* s = png.BitmapRow(y);
                const std::uint8_t* a = png.AlphaRow(y);
                for (int x = 0; x < out.width; ++x, s += step, d += 4) {
                    d[0] = s[step - 1], d[1] = s[step == 1 ? 0 : 1], d[2] = s[0], d[3] = a[x];
                }
            }
            return out;
        }
    }
    TPicture picture;
    picture.LoadFromFile(path.string());
    return drawn(*picture.Graphic());
}

// The graphics layer is not shared between threads: the conversions run in
// parallel, the reading one at a time.
Rgba readRgba(const fs::path& path) {
    static std::mutex reading;
    std::lock_guard<std::mutex> guard(reading);
    return readRgbaAlone(path);
}

int premultiplied(int c, int a) {
    return (c * a + 127) / 255;
}

bool hasAlpha(const std::string& ext) {
    return ext != ".jpg";
}

// The mean error over the opaque pixels of `in` that libjpeg's own tools give
// at the quality our writer uses: the covered pixels as `out` has them, so
// that both codings see the same neighbours.
double referenceJpegError(const Rgba& in, const Rgba& out, const fs::path& scratch) {
    const std::string ppm = scratch.string() + ".ppm", back = scratch.string() + "-ref.ppm";
    {
        std::FILE* f = std::fopen(ppm.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", in.width, in.height);
        for (std::size_t i = 0; i < in.px.size(); i += 4)
            std::fwrite(in.px[i + 3] == 255 ? &in.px[i] : &out.px[i], 1, 3, f);
        std::fclose(f);
    }
    const std::string cmd =
        "cjpeg -quality 90 -dct float '" + ppm + "' | djpeg -ppm > '" + back + "'";
    double mean = 1e9;
    if (std::system(cmd.c_str()) == 0) {
        std::FILE* f = std::fopen(back.c_str(), "rb");
        int w = 0, h = 0, max = 0;
        if (f && std::fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && w == in.width &&
            h == in.height) {
            std::fgetc(f);
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
            if (std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size()) {
                long long sum = 0, count = 0;
                for (std::size_t i = 0; i < rgb.size() / 3; ++i)
                    if (in.px[4 * i + 3] == 255)
                        for (int c = 0; c < 3; ++c, ++count)
                            sum += std::abs(rgb[3 * i + c] - in.px[4 * i + c]);
                mean = count ? static_cast<double>(sum) / count : 0;
            }
        }
        if (f)
            std::fclose(f);
    }
    fs::remove(ppm);
    fs::remove(back);
    return mean;
}

// The losses a step may have beyond JPEG's coding error, and the pictures
// a format cannot hold at all: listed, not failed.
constexpr const char* reducedForGif = "more than 256 colours, reduced for GIF";
constexpr const char* noPixels = "no pixels: refused";
constexpr const char* tooWideForJpeg = "over 65,500 pixels a side: JPEG refuses";
constexpr const char* tooWideForPng = "over 65,535 pixels a side: the PNG image refuses";
constexpr const char* tooWideForGif = "over 65,535 pixels a side: GIF cannot say it";

// Why `in` cannot go into `to` at all, or null.
const char* cannotHold(const Rgba& in, const std::string& to) {
    const int side = std::max(in.width, in.height);
    if (in.width == 0 || in.height == 0)
        return noPixels;
    if (to == ".jpg" && side > 65500)
        return tooWideForJpeg;
    if (to == ".png" && side > 65535)
        return tooWideForPng;
    if (to == ".gif" && side > 65535)
        return tooWideForGif;
    return nullptr;
}

// How one step from `from` into `to` compares, or an empty string where it
// keeps what it must.
std::string compareStep(const Rgba& in, const Rgba& out, const std::string& from,
                        const std::string& to, const fs::path& scratch, int& jpegMaxError,
                        double& jpegMeanError) {
    if (in.width != out.width || in.height != out.height)
        return "size " + std::to_string(out.width) + "x" + std::to_string(out.height);
    const std::size_t n = static_cast<std::size_t>(in.width) * in.height;
    const bool lossy = from == ".jpg" || to == ".jpg";
    const bool binaryAlpha = to == ".gif";
    const bool alphaBoth = hasAlpha(from) && hasAlpha(to);
    // A GIF's table holds 256 entries, one of them the transparent one where a
    // pixel is under half alpha; the pixels above it show their colours. More
    // colours are reduced, and then only alpha is compared.
    bool reduced = false;
    if (to == ".gif") {
        std::set<std::uint32_t> colors;
        bool clear = false;
        for (std::size_t i = 0; i < n && colors.size() <= 256; ++i) {
            if (in.px[4 * i + 3] >= 128)
                colors.insert(in.px[4 * i] << 16 | in.px[4 * i + 1] << 8 | in.px[4 * i + 2]);
            else
                clear = true;
        }
        reduced = colors.size() > (clear ? 255u : 256u);
    }
    long long sum = 0, count = 0;
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* a = &in.px[4 * i];
        const std::uint8_t* b = &out.px[4 * i];
        if (alphaBoth) {
            const int want = binaryAlpha && a[3] != 0 && a[3] != 255 ? -1 : a[3];
            if (want >= 0 && b[3] != want)
                return "alpha " + std::to_string(a[3]) + " -> " + std::to_string(b[3]) + " at " +
                       std::to_string(i);
            if (want < 0)
                continue;
        }
        // Where one format has no alpha, only opaque pixels have a colour to compare.
        if ((a[3] != 255 && !alphaBoth) || reduced)
            continue;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(premultiplied(a[c], a[3]) - premultiplied(b[c], b[3]));
            if (!lossy && d != 0)
                return "colour " + std::to_string(a[c]) + " -> " + std::to_string(b[c]) + " at " +
                       std::to_string(i);
            worst = std::max(worst, d);
            sum += d;
            ++count;
        }
    }
    if (reduced)
        return reducedForGif;
    if (lossy) {
        jpegMaxError = worst;
        jpegMeanError = count ? static_cast<double>(sum) / count : 0;
        const double reference = referenceJpegError(in, out, scratch);
        // Covered pixels share their 8 x 8 and chroma blocks with opaque ones, and the
        // colour they were coded with is not the one decoded: their neighbours get twice.
        bool covered = false;
        for (std::size_t i = 3; i < in.px.size() && !covered; i += 4)
            covered = in.px[i] != 255;
        if (jpegMeanError > reference * (covered ? 2 : 1.25) + 1)
            return "jpeg error mean " + std::to_string(jpegMeanError) + ", libjpeg's " +
                   std::to_string(reference);
    }
    return {};
}

struct Step {
    std::string file, from, to, problem;
};

class ConvertRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartCodecs(); }
    static void TearDownTestSuite() { EndCodecs(); }
};

TEST_F(ConvertRoundTrip, EveryCorpusFileKeepsWhatBothFormatsHold) {
    const fs::path corpus = PICTOR_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "corpus not found at " << corpus << " (set PICTOR_CORPUS_DIR)";
    std::vector<fs::path> files;
    for (const char* folder : {"png", "gif", "jpeg", "ico", "tiff"})
        for (const auto& e : fs::recursive_directory_iterator(corpus / folder))
            if (e.is_regular_file() &&
                std::set<std::string>{".png", ".gif", ".jpg", ".ico", ".tif", ".tiff"}.count(
                    extensionOf(e.path())))
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const fs::path work =
        fs::temp_directory_path() / ("pictor-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(work);

    const std::vector<std::string> writable = {".png", ".gif", ".jpg", ".bmp"};
    std::mutex lock;
    std::vector<Step> steps;
    int loaded = 0;
    std::atomic<std::size_t> next{0};
    auto convert = [](const fs::path& in, const fs::path& out) {
        const std::string cmd = "'" PICTOR_TOOL "' convert '" + in.string() + "' '" + out.string() +
                                "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    auto worker = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            const fs::path& file = files[i];
            const std::string from = extensionOf(file);
            Rgba source;
            try {
                source = readRgba(file);
            } catch (...) {
                continue; // does not load
            }
            std::vector<Step> mine;
            for (const std::string& to : writable) {
                if (to == from)
                    continue;
                const fs::path there = work / (std::to_string(i) + to);
                Step step{file.lexically_relative(corpus).string(), from, to, {}};
                int jpegMax = 0;
                double jpegMean = 0;
                const fs::path home = work / (std::to_string(i) + "-back" + from);
                try {
                    if (const char* why = cannotHold(source, to)) {
                        step.problem = convert(file, there)
                                           ? std::string("writes a picture it cannot hold")
                                           : why;
                    } else if (!convert(file, there)) {
                        step.problem = "convert fails";
                    } else {
                        step.problem = compareStep(source, readRgba(there), from, to, there,
                                                   jpegMax, jpegMean);
                    }
                    // Back into its own format, where it has a writer.
                    const bool back = std::count(writable.begin(), writable.end(), from) > 0;
                    if (step.problem.empty() && back) {
                        const Rgba middle = readRgba(there);
                        if (const char* why = cannotHold(middle, from))
                            step.problem = std::string("back: ") + why;
                        else if (!convert(there, home))
                            step.problem = "convert back fails";
                        else if (std::string p = compareStep(middle, readRgba(home), to, from, home,
                                                             jpegMax, jpegMean);
                                 !p.empty())
                            step.problem = "back: " + p;
                    }
                } catch (const std::exception& e) {
                    step.problem = std::string("the result does not load: ") + e.what();
                }
                fs::remove(home);
                fs::remove(there);
                mine.push_back(step);
            }
            std::lock_guard<std::mutex> guard(lock);
            ++loaded;
            steps.insert(steps.end(), mine.begin(), mine.end());
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    fs::remove_all(work);

    std::map<std::string, std::pair<int, int>> table; // "from -> to": steps, exceptions
    std::sort(steps.begin(), steps.end(),
              [](const Step& a, const Step& b) { return a.file + a.to < b.file + b.to; });
    for (const Step& s : steps) {
        auto& row = table[s.from + " -> " + s.to];
        ++row.first;
        if (s.problem.empty())
            continue;
        ++row.second;
        bool listed = false;
        for (const char* reason :
             {reducedForGif, noPixels, tooWideForJpeg, tooWideForPng, tooWideForGif})
            listed = listed || s.problem == reason || s.problem == std::string("back: ") + reason;
        if (listed) {
            std::printf("exception: %s %s -> %s: %s\n", s.file.c_str(), s.from.c_str(),
                        s.to.c_str(), s.problem.c_str());
            continue;
        }
        ADD_FAILURE() << s.file << " " << s.from << " -> " << s.to << ": " << s.problem;
    }
    std::printf("%d files load\n", loaded);
    for (const auto& [pair, row] : table)
        std::printf("%-14s %5d steps, %4d exceptions\n", pair.c_str(), row.first, row.second);
}

std::vector<std::uint8_t> imageMagickRgba(const fs::path& file) {
    const std::string cmd = "convert '" + file.string() + "' -depth 8 rgba:- 2>/dev/null";
    std::vector<std::uint8_t> bytes;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::uint8_t buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        pclose(p);
    }
    return bytes;
}

// Alpha, a tRNS colour and a GIF's transparent index all reach the BMP, as an outside
// reader (ImageMagick) sees it, and come back into PNG as they were; into GIF they
// become its transparent colour.
TEST_F(ConvertRoundTrip, TransparencyGoesIntoBmpAndGifAndBack) {
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const fs::path work =
        fs::temp_directory_path() / ("pictor-bmp-alpha-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Pixels: partly covered pink, opaque dark blue, clear; two-colour pictures clear red, blue.
    // ImageMagick's fixture and what the BMP must hold, alpha 0 showing black.
    const std::string alpha = "-size 3x1 xc:none -fill 'rgba(255,0,53,0.0314)' -draw 'point 0,0' "
                              "-fill 'rgb(10,20,30)' -draw 'point 1,0'";
    const std::string twoColours = "-size 2x1 xc:red -fill blue -draw 'point 1,0' -transparent red";
    const std::pair<std::string, std::vector<std::uint8_t>> fixtures[] = {
        {alpha + " PNG32:alpha.png", {255, 0, 53, 8, 10, 20, 30, 255, 0, 0, 0, 0}},
        {twoColours + " PNG8:palette-trns.png", {0, 0, 0, 0, 0, 0, 255, 255}},
        {twoColours + " PNG24:rgb-trns.png", {0, 0, 0, 0, 0, 0, 255, 255}},
        {twoColours + " GIF:transparent.gif", {0, 0, 0, 0, 0, 0, 255, 255}},
    };
    for (const auto& [make, want] : fixtures) {
        const std::string name = make.substr(make.rfind(':') + 1);
        SCOPED_TRACE(name);
        const fs::path in = work / name, bmp = work / (name + ".bmp"), png = work / (name + ".png");
        ASSERT_EQ(std::system(("cd '" + work.string() + "' && convert " + make).c_str()), 0);
        ASSERT_EQ(
            std::system(
                ("'" PICTOR_TOOL "' convert '" + in.string() + "' '" + bmp.string() + "'").c_str()),
            0);
        EXPECT_EQ(imageMagickRgba(bmp), want);
        ASSERT_EQ(
            std::system(("'" PICTOR_TOOL "' convert '" + bmp.string() + "' '" + png.string() + "'")
                            .c_str()),
            0);
        EXPECT_EQ(imageMagickRgba(png), want);
        // A GIF keeps pixels of half alpha and more, and makes the others its transparent colour.
        if (name.ends_with(".gif"))
            continue;
        const fs::path gif = work / (name + ".gif");
        ASSERT_EQ(
            std::system(
                ("'" PICTOR_TOOL "' convert '" + in.string() + "' '" + gif.string() + "'").c_str()),
            0);
        const std::vector<std::uint8_t> shown = imageMagickRgba(gif);
        ASSERT_EQ(shown.size(), want.size());
        for (std::size_t i = 3; i < want.size(); i += 4)
            EXPECT_EQ(shown[i], want[i] >= 128 ? 255 : 0) << "pixel " << i / 4;
    }
    fs::remove_all(work);
}

// A GIF may declare a picture of no pixels; no other format holds one, and
// writing one would leave a file that does not load.
TEST_F(ConvertRoundTrip, APictureOfNoPixelsIsRefused) {
    const std::uint8_t empty[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0,    0,    0, 0x2C, 0,
                                  0,   0,   0,   0,   0,   0,   0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    const fs::path work = fs::temp_directory_path() / ("pictor-empty-" + std::to_string(getpid()));
    fs::create_directories(work);
    {
        std::FILE* f = std::fopen((work / "empty.gif").c_str(), "wb");
        std::fwrite(empty, 1, sizeof empty, f);
        std::fclose(f);
    }
    for (const char* to : {"o.bmp", "o.png", "o.jpg"}) {
        const std::string cmd = "'" PICTOR_TOOL "' convert '" + (work / "empty.gif").string() +
                                "' '" + (work / to).string() + "' 2>/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << to;
        EXPECT_FALSE(fs::exists(work / to)) << to;
    }
    fs::remove_all(work);
}

} // namespace
