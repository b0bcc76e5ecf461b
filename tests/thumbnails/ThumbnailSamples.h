// A folder of small pictures, one of every format the registry reads, each
// with what its thumbnail must show: the left half one colour, the right
// half another (or nothing, where the picture is transparent there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThumbnailSample {
    std::string name;
    int width, height;   // the thumbnail at `size`
    std::uint32_t left;  // 0xAARRGGBB near the middle of the left half
    std::uint32_t right; // and of the right half
    int tolerance;       // per channel (lossy formats)
};

// Writes the samples into `folder` (the codecs must be started) and returns
// what their thumbnails at `size` (at least 64) must be.
std::vector<ThumbnailSample> WriteThumbnailSamples(const std::string& folder, int size);
