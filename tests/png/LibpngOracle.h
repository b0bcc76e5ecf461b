// libpng as an independent reference decoder for the conformance tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

// 8 bits per sample, rows packed: palette expanded to RGB (RGBA with tRNS),
// grey below 8 bits scaled to 8, 16-bit samples cut to their high byte; tRNS
// of grey and RGB images is not turned into alpha.
struct ReferenceImage {
    std::uint32_t width = 0, height = 0;
    unsigned channels = 0;
    unsigned colorType = 0; // of the file
    std::vector<std::uint8_t> pixels;
};

// False (with libpng's message) when libpng refuses the file.
bool decodeWithLibpng(const std::uint8_t* data, std::size_t size, ReferenceImage& out,
                      std::string& error, bool expandAll = false);

} // namespace pngtest
