// Shared by the thumbnail tests: a temporary folder, the codecs started once
// per process, and reading a pixel of a made thumbnail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "codecs/Codecs.h"
#include "thumbnails/ThumbnailMaker.h"

class CodecsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartCodecs(); }
    void TearDown() override { EndCodecs(); }
};

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pictor-thumbnails-XXXXXX").string();
        fPath = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(fPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return fPath; }
    std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// 0xAARRGGBB of a thumbnail pixel, its colour un-premultiplied.
inline std::uint32_t ThumbnailPixel(const ThumbnailPixels& t, int x, int y) {
    const std::uint8_t* p = t.Bgra.data() + (std::size_t(y) * t.Width + x) * 4;
    const unsigned a = p[3];
    auto straight = [a](unsigned c) { return a ? (c * 255 + a / 2) / a : 0u; };
    return a << 24 | straight(p[2]) << 16 | straight(p[1]) << 8 | straight(p[0]);
}

// Colours within `tolerance` per channel; where both are clear, the colour
// does not count.
inline bool SameColour(std::uint32_t a, std::uint32_t b, int tolerance) {
    if ((a >> 24) == 0 && (b >> 24) == 0)
        return true;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}
