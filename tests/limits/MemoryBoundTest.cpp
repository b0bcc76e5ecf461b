// pictor-tool render over hostile files, each in a child process under an
// address-space ceiling and a CPU limit: every file must end cleanly (the
// picture, or the codec's own error) with a peak resident size below the
// row's bound. Plain 4000 x 3000 pictures of each format show what a real
// image costs against its planes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/limits/HostileFiles.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro itself, while Clang answers through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse the call on the same line.
#define LIMITS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIMITS_SANITIZED 1
#endif
#endif
#ifndef LIMITS_SANITIZED
// Defined as 0 rather than left undefined, because renderInChild and the test read it in ordinary
// expressions.
#define LIMITS_SANITIZED 0
#endif

using namespace limits;
namespace fs = std::filesystem;

namespace {

// Binary unit for limits and bounds. mb() prints decimal megabytes, so 64 MiB appears in the
// output as 67.1 MB.
constexpr std::uint64_t MiB = 1u << 20;
// Far above every bound, below what would trouble a small CI machine.
constexpr std::uint64_t ceilingBytes = 1536 * MiB;
// Processor time, not wall time. A decoder that loops past it dies by a signal, which no Expect
// value accepts.
constexpr int cpuSeconds = 120;

// Either leaves the choice between picture and error to the codec; a signal, another exit code or
// a bad_alloc message still fails the row.
enum class Expect { Picture, Error, Either };

struct Row {
    const char* name;
    const char* extension;
    // Called in the child that write() forks, so the memory needed to build a large file is not
    // added to this process.
    std::function<Bytes()> make;
    Expect expect;
    // Peak resident size allowed above the tool's own (a 1 x 1 render).
    std::uint64_t boundBytes;
    // PICTOR_ALLOC_LIMIT for the run; 0 keeps the default.
    std::uint64_t allocLimit = 0;
    // Planes the decoded picture holds (reported beside the peak); 0 for none.
    std::uint64_t planeBytes = 0;
};

// The first `n` bytes of `text`, not cutting a UTF-8 sequence.
std::string clip(const std::string& text, std::size_t n) {
    if (text.size() <= n)
        return text;
    // text[n] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut would
    // split a character, so it moves back: for the bytes 61 C3 A9 and n = 2, A9 moves it to 1,
    // where C3 starts a character, and "a..." results.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n) + "...";
}

struct Outcome {
    // These defaults are also what renderInChild returns when fork or wait4 fails. They satisfy
    // neither picture() nor codecError(), and describe() then reports signal 0.
    bool exited = false;
    int code = -1;
    int signal = 0;
    std::uint64_t peakBytes = 0;
    std::string stderrText;

    bool picture() const { return exited && code == 0; }
    // The tool's error exit with a message of ours, not the ceiling's bad_alloc.
    bool codecError() const {
        // Code 1 alone is not enough: a silent exit fails, and so do 126 and 127, which the child
        // uses when it cannot start the tool.
        return exited && code == 1 && !stderrText.empty() &&
               stderrText.find("bad_alloc") == std::string::npos &&
               stderrText.find("Sanitizer") == std::string::npos;
    }
    std::string describe() const {
        if (picture())
            return "picture";
        if (exited)
            return "exit " + std::to_string(code) + ": " + clip(stderrText, 200);
        return "killed by signal " + std::to_string(signal);
    }
};

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A message of nothing but line breaks becomes empty here, and codecError() then refuses it. A
    // file that cannot be opened also gives an empty string.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Runs `pictor-tool render in out` in a child; the peak is the child's
// maximum resident set size as the kernel counts it.
Outcome renderInChild(const fs::path& in, const fs::path& dir, std::uint64_t allocLimit) {
    const fs::path out = dir / "out.bmp", err = dir / "stderr.txt";
    // Pending output is written now, so the child does not start with a copy of it in its stdio
    // buffers.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The sanitizer runtime reserves far more address space than it uses,
        // so there the ceiling is its own resident-size limit.
        if (LIMITS_SANITIZED) {
            // Options already set in the environment are kept in front. The quarantine is switched
            // off because freed blocks held in it would count towards the peak; the limit is given
            // in MiB, here 1536.
            const char* old = std::getenv("ASAN_OPTIONS");
            std::string options = old ? std::string(old) + ":" : std::string();
            options +=
                "quarantine_size_mb=0:hard_rss_limit_mb=" + std::to_string(ceilingBytes / MiB);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        } else {
            // Limits set here survive execl and bind only the child. An allocation beyond the
            // ceiling fails inside the tool, and codecError() does not accept the bad_alloc
            // message that follows.
            const rlimit as{ceilingBytes, ceilingBytes};
            setrlimit(RLIMIT_AS, &as);
        }
        const rlimit cpu{cpuSeconds, cpuSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
        if (allocLimit)
            setenv("PICTOR_ALLOC_LIMIT", std::to_string(allocLimit).c_str(), 1);
        // A fixed locale keeps message texts the same on each machine, since codecError() searches
        // them.
        setenv("LC_ALL", "C", 1);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nul = open("/dev/null", O_WRONLY);
        if (fd < 0 || nul < 0)
            _exit(126);
        dup2(nul, 1);
        dup2(fd, 2);
        // On success this does not return, so the next line runs only when the tool cannot be
        // started. It uses _exit because exit would run the test process's own exit handlers in
        // the child.
        execl(PICTOR_TOOL, PICTOR_TOOL, "render", in.c_str(), out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome o;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest peak among
    // the children so far, and one big row would hide the later ones.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return o;
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Linux reports ru_maxrss in units of 1024 bytes.
    o.peakBytes = std::uint64_t(usage.ru_maxrss) * 1024;
    o.stderrText = readText(err);
    return o;
}

std::string mb(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1e6);
    return buf;
}

// --- the rows ---------------------------------------------------------------

constexpr unsigned W = 4000, H = 3000;
// 36,000,000 bytes of colour and 12,000,000 of alpha. The bounds of the plain pictures are
// multiples of these.
constexpr std::uint64_t rgb24 = std::uint64_t(W) * H * 3, alpha8 = std::uint64_t(W) * H;
constexpr std::uint64_t bgra32 = std::uint64_t(W) * H * 4;
// The render's own 24-bit canvas of the picture's size.
constexpr std::uint64_t canvas = rgb24;

// The baseline file: the peak of rendering it is added to the bound of each row.
Bytes tinyPng() {
    return pngFile(4, 3, 8, 2, pngGradientRows(4, 3, 3));
}

// `empties` empty IDATs, then (or not) the one with the data.
Bytes pngWithEmptyIdats(unsigned empties, bool withData) {
    const Bytes rows = pngGradientRows(4, 3, 3);
    Bytes out = pngSignature();
    auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(pngHeader(4, 3, 8, 2));
    for (unsigned i = 0; i < empties; ++i)
        add(pngChunk("IDAT", {}));
    if (withData)
        add(pngChunk("IDAT", zlibOf(rows)));
    add(pngChunk("IEND", {}));
    return out;
}

Bytes pngWithRepeatedHeaders(unsigned count) {
    Bytes tail;
    for (unsigned i = 0; i < count; ++i) {
        // Each of these headers claims 768,000,000 bytes of RGB samples, and they follow the image
        // data of a valid 4 x 3 picture. A decoder that filled planes for even one would pass the
        // 64 MiB bound.
        const Bytes h = pngHeader(16000, 16000, 8, 2);
        tail.insert(tail.end(), h.begin(), h.end());
    }
    return pngFile(4, 3, 8, 2, pngGradientRows(4, 3, 3), {}, tail);
}

// A zTXt whose text inflates to `bytes`.
Bytes pngWithTextBomb(std::size_t bytes) {
    // Keyword, its terminating zero, then compression method 0; the zlib stream comes next.
    Bytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes z = zlibOf(Bytes(bytes, 'a'));
    body.insert(body.end(), z.begin(), z.end());
    return pngFile(4, 3, 8, 2, pngGradientRows(4, 3, 3), pngChunk("zTXt", body));
}

Bytes pngWithManyTexts(unsigned count) {
    Bytes middle;
    // With 12 bytes of chunk framing this is 15 bytes, so 200000 copies make a file part of only 3
    // MB. What the row measures is the cost of keeping many tiny entries.
    const Bytes t = pngChunk("tEXt", {'k', 0, 'v'});
    for (unsigned i = 0; i < count; ++i)
        middle.insert(middle.end(), t.begin(), t.end());
    return pngFile(4, 3, 8, 2, pngGradientRows(4, 3, 3), middle);
}

// Only the header and the start of the data: the planes are taken, the data ends.
Bytes pngTruncated(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type) {
    Bytes out = pngSignature();
    const Bytes head = pngHeader(w, h, depth, type);
    out.insert(out.end(), head.begin(), head.end());
    // The 64 bytes are less than one row of the sizes used, and no IEND follows. At 4600 x 4600
    // RGB the samples take 63,480,000 bytes, just under the 67,108,864 of the row's allocation
    // limit.
    const Bytes data = pngChunk("IDAT", zlibOf(Bytes(64, 0)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes gifOf(unsigned sw, unsigned sh, const std::function<void(Bytes&)>& frames) {
    Bytes out = gifScreen(sw, sh);
    frames(out);
    out.push_back(0x3B);
    return out;
}

Bytes gifPicture(unsigned w, unsigned h) {
    Bytes idx(std::size_t(w) * h);
    // Each index is (x + y) mod 256, which gives diagonal stripes that use the whole colour table.
    // With w = 4000, i = 4001 is the pixel (1, 1) and gets 2.
    for (std::size_t i = 0; i < idx.size(); ++i)
        idx[i] = std::uint8_t((i % w + i / w) & 0xFF);
    return gifOf(w, h, [&](Bytes& out) {
        const Bytes f = gifFrame(0, 0, w, h, idx);
        out.insert(out.end(), f.begin(), f.end());
    });
}

Bytes gifComment(std::size_t blocks) {
    return gifOf(4, 4, [&](Bytes& out) {
        out.insert(out.end(), {0x21, 0xFE});
        // A sub-block is a length byte and at most 255 bytes of data, so 65536 of them take
        // 16,777,216 bytes. The zero length after the loop ends the comment, and a small frame
        // follows so that there is a picture to render.
        for (std::size_t i = 0; i < blocks; ++i) {
            out.push_back(255);
            out.resize(out.size() + 255, 'c');
        }
        out.push_back(0);
        const Bytes f = gifFrame(0, 0, 4, 4, Bytes(16, 1));
        out.insert(out.end(), f.begin(), f.end());
    });
}

// A real JPEG, written by the tool's own converter from a 24-bit BMP.
Bytes jpegViaTheTool(unsigned w, unsigned h) {
    // This runs in the child forked by write(), so the process id differs from the one in the
    // fixture's directory name. TearDown does not remove these files; the function does so itself.
    const fs::path base = fs::temp_directory_path() / ("pictor-limits-" + std::to_string(getpid()));
    const fs::path bmp = base.string() + ".bmp", jpg = base.string() + ".jpg";
    const Bytes source = bmpFile(int(w), int(h), 24, 0, dibGradient24(w, h));
    // The temporary stream is closed at the end of this statement, so the BMP is complete on disk
    // before the converter reads it.
    std::ofstream(bmp, std::ios::binary)
        .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    const std::string command =
        "'" PICTOR_TOOL "' convert '" + bmp.string() + "' '" + jpg.string() + "' > /dev/null 2>&1";
    Bytes out;
    // When the conversion fails the result stays empty, and the row is then run on an empty file.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(jpg, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(bmp);
    fs::remove(jpg);
    return out;
}

// Two bytes of data stand for a plane of any size: 40000 x 40000 claims 1,600,000,000 bytes, while
// 8000 x 8000 claims 64,000,000 and so fits just under a 64 MiB limit.
Bytes bmpRle8(std::int32_t w, std::int32_t h) {
    return bmpFile(w, h, 8, 1, {0, 1}, 256); // end of bitmap at once
}

// A 0 in the directory's size bytes means 256, so the large size stands only in the header of the
// embedded PNG.
Bytes icoPngEntry(std::uint32_t w, std::uint32_t h) {
    return icoFile(1, pngTruncated(w, h, 8, 6), 0, 0);
}

Bytes icoZeroSizedEntries() {
    Bytes ico = icoFile(3, icoDibEntry32(1, 1), 1, 1);
    // The directory header takes 6 bytes and each entry 16, with the 4-byte data size at offset 8
    // of the entry. For i = 1 the bytes 30 to 33 are cleared.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 4; ++k)
            ico[6 + 16 * i + 8 + k] = 0; // every entry claims 0 bytes
    return ico;
}

Bytes wmfManyObjects(unsigned records) {
    Bytes recs;
    // Pen style, width as a point, colour in two words. No record deletes a pen, so 100000 of them
    // run past the 65535 objects the header declares.
    const Bytes pen = wmfRecord(0x02FA, {0, 1, 0, 0, 0});
    for (unsigned i = 0; i < records; ++i)
        recs.insert(recs.end(), pen.begin(), pen.end());
    return wmfFile(64, 64, 0xFFFF, recs);
}

// WMF stores the corners in reverse: bottom, right, top, left. For 4000 x 3000 that is 2990, 3990,
// 10, 10, a margin of 10 units on each side.
Bytes wmfRectangle(int w, int h) {
    return wmfFile(w, h, 1,
                   wmfRecord(0x041B, {std::uint16_t(h - 10), std::uint16_t(w - 10), 10, 10}));
}

// Bounds follow three patterns: a fixed size for files whose claims should cost little, four times
// the allocation limit where a row sets one, and four times planes plus canvas for most plain
// pictures. For the RGB PNG the last is 4 * (36 + 36) = 288 million bytes.
const Row rows[] = {
    // PNG
    {"png repeated IHDR x3 (16000 x 16000)", "png", [] { return pngWithRepeatedHeaders(3); },
     Expect::Error, 64 * MiB},
    {"png repeated IHDR x40 (16000 x 16000)", "png", [] { return pngWithRepeatedHeaders(40); },
     Expect::Error, 64 * MiB},
    {"png 10000 empty IDATs, then the data", "png", [] { return pngWithEmptyIdats(10000, true); },
     Expect::Picture, 64 * MiB},
    {"png 10000 empty IDATs, no data", "png", [] { return pngWithEmptyIdats(10000, false); },
     Expect::Error, 64 * MiB},
    {"png 65535 x 65535 RGBA 16-bit header", "png",
     [] { return pngTruncated(65535, 65535, 16, 6); }, Expect::Error, 64 * MiB},
    {"png largest planes under a 64 MiB limit", "png",
     [] { return pngTruncated(4600, 4600, 8, 2); }, Expect::Either, 4 * 64 * MiB, 64 * MiB},
    {"png zTXt inflating to 256 MB", "png", [] { return pngWithTextBomb(256 * MiB); },
     Expect::Either, 64 * MiB},
    {"png 200000 tEXt chunks", "png", [] { return pngWithManyTexts(200000); }, Expect::Either,
     256 * MiB},
    {"png 4000 x 3000 RGB", "png", [] { return pngFile(W, H, 8, 2, pngGradientRows(W, H, 3)); },
     Expect::Picture, 4 * (rgb24 + canvas), 0, rgb24},
    {"png 4000 x 3000 RGBA", "png", [] { return pngFile(W, H, 8, 6, pngGradientRows(W, H, 4)); },
     Expect::Picture, 4 * (rgb24 + alpha8 + canvas), 0, rgb24 + alpha8},
    // GIF
    {"gif 65535 x 65535 frame", "gif",
     [] {
         return gifOf(65535, 65535, [](Bytes& o) {
             auto f = gifEmptyFrame(65535, 65535);
             o.insert(o.end(), f.begin(), f.end());
         });
     },
     Expect::Either, 64 * MiB},
    {"gif 20000 frames of 1 x 1", "gif",
     [] {
         // The bound of 128 MiB leaves about 6.7 kB for each of the 20000 frames, so a large fixed
         // cost per frame would show.
         return gifOf(16, 16, [](Bytes& o) {
             for (int i = 0; i < 20000; ++i) {
                 auto f = gifFrame(0, 0, 1, 1, {1});
                 o.insert(o.end(), f.begin(), f.end());
             }
         });
     },
     Expect::Picture, 128 * MiB},
    {"gif 100 frames of 4000 x 3000 under a 64 MiB limit", "gif",
     [] {
         return gifOf(W, H, [](Bytes& o) {
             // One index plane takes 12,000,000 bytes. Five fit under the 64 MiB limit and a sixth
             // does not, so a decoder that keeps a plane for each frame meets the limit early.
             for (int i = 0; i < 100; ++i) {
                 auto f = gifEmptyFrame(W, H);
                 o.insert(o.end(), f.begin(), f.end());
             }
         });
     },
     Expect::Either, 4 * 64 * MiB, 64 * MiB},
    {"gif 16 MB comment", "gif", [] { return gifComment(65536); }, Expect::Picture, 96 * MiB},
    {"gif 4000 x 3000", "gif", [] { return gifPicture(W, H); }, Expect::Picture,
     4 * (alpha8 + canvas), 0, alpha8},
    // JPEG
    {"jpeg 65500 x 65500 baseline header", "jpg",
     [] { return jpegHeaderOnly(65500, 65500, false, 256); }, Expect::Either, 64 * MiB},
    {"jpeg 8000 x 8000 progressive under a 64 MiB limit", "jpg",
     [] { return jpegHeaderOnly(8000, 8000, true, 256); }, Expect::Either, 4 * 64 * MiB, 64 * MiB},
    {"jpeg 100000 COM markers", "jpg", [] { return jpegWithMarkers(100000); }, Expect::Either,
     64 * MiB},
    {"jpeg 4000 x 3000", "jpg", [] { return jpegViaTheTool(W, H); }, Expect::Picture,
     4 * (rgb24 + canvas), 0, rgb24},
    // BMP
    {"bmp RLE8 40000 x 40000", "bmp", [] { return bmpRle8(40000, 40000); }, Expect::Error,
     64 * MiB},
    {"bmp RLE8 largest plane under a 64 MiB limit", "bmp", [] { return bmpRle8(8000, 8000); },
     Expect::Either, 4 * 64 * MiB, 64 * MiB},
    {"bmp 4000 x 3000 24-bit", "bmp", [] { return bmpFile(W, H, 24, 0, dibGradient24(W, H)); },
     Expect::Picture, 4 * (2 * rgb24 + canvas), 0, rgb24},
    // ICO
    {"ico 65535 entries of one image", "ico",
     [] { return icoFile(65535, icoDibEntry32(16, 16), 16, 16); }, Expect::Picture, 64 * MiB},
    {"ico zero-sized entries", "ico", icoZeroSizedEntries, Expect::Error, 64 * MiB},
    {"ico PNG entry of 65535 x 65535", "ico", [] { return icoPngEntry(65535, 65535); },
     Expect::Error, 64 * MiB},
    {"ico 4000 x 3000 32-bit", "ico", [] { return icoFile(1, icoDibEntry32(W, H), 0, 0); },
     Expect::Picture, 4 * (2 * bgra32 + canvas), 0, bgra32},
    // TIFF
    {"tiff 65535 x 65535 strip", "tif", [] { return tiffFile(65535, 65535, Bytes(3, 0)); },
     Expect::Error, 64 * MiB},
    {"tiff 10000 directories", "tif", [] { return tiffFile(2, 2, Bytes(12, 7), 10000); },
     Expect::Picture, 64 * MiB},
    {"tiff directory chained to itself", "tif",
     [] { return tiffFile(2, 2, Bytes(12, 7), 1, true); }, Expect::Either, 64 * MiB},
    {"tiff 4000 x 3000 RGB", "tif", [] { return tiffFile(W, H, Bytes(rgb24, 0x5A)); },
     Expect::Picture, 4 * (rgb24 + bgra32 + canvas), 0, bgra32},
    // Metafiles
    {"wmf 65535 objects, 100000 pens", "wmf", [] { return wmfManyObjects(100000); },
     Expect::Picture, 64 * MiB},
    {"wmf 32767 x 32767 bounds", "wmf", [] { return wmfRectangle(32767, 32767); }, Expect::Error,
     64 * MiB},
    {"emf frame of 2^31 x 2^31 (0.01 mm)", "emf", [] { return emfFile(0x7FFFFFFF, 0x7FFFFFFF); },
     Expect::Error, 64 * MiB},
    {"wmf 4000 x 3000", "wmf", [] { return wmfRectangle(W, H); }, Expect::Picture, 4 * canvas},
};

class MemoryBound : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictor-limits-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Made in a child of its own: the kernel's peak of a child counts the
    // memory of the parent it was forked from, so this process stays small.
    fs::path write(const std::string& name, const std::function<Bytes()>& make) {
        const fs::path p = dir / name;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const Bytes bytes = make();
            std::ofstream out(p, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Closed by hand because _exit runs no destructors and buffered bytes would be lost.
            // The state after closing also covers a failed last write.
            out.close();
            _exit(out ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
        // caller therefore goes on after a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not write " << p;
        return p;
    }
    fs::path dir;
};

} // namespace

TEST_F(MemoryBound, HostileFilesEndCleanlyBelowTheirBound) {
    // The baseline has to come first and succeed, since each bound below is this peak plus the
    // row's allowance.
    const Outcome base = renderInChild(write("tiny.png", tinyPng), dir, 0);
    ASSERT_TRUE(base.picture()) << base.describe();
    std::printf("[ limits ] the tool's own peak (1 x 1 render): %s%s\n", mb(base.peakBytes).c_str(),
                LIMITS_SANITIZED ? " (sanitizer build)" : "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = write(std::string("hostile.") + row.extension, row.make);
        const Outcome o = renderInChild(file, dir, row.allocLimit);
        const std::uint64_t bound = base.peakBytes + row.boundBytes;
        // Outcome and memory are judged apart, so a row can end as expected and still fail on its
        // peak. EXPECT lets the remaining rows run either way.
        const bool clean = row.expect == Expect::Picture ? o.picture()
                           : row.expect == Expect::Error ? o.codecError()
                                                         : o.picture() || o.codecError();
        std::string planes = row.planeBytes ? ", planes " + mb(row.planeBytes) : std::string();
        std::printf("[ limits ] %-52s peak %10s (bound %s%s): %s\n", row.name,
                    mb(o.peakBytes).c_str(), mb(bound).c_str(), planes.c_str(),
                    clip(o.describe(), 120).c_str());
        EXPECT_TRUE(clean) << o.describe();
        EXPECT_LE(o.peakBytes, bound) << "peak " << mb(o.peakBytes) << " over " << mb(bound);
    }
}
