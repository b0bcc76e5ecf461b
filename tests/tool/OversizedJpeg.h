// A JPEG that claims 20000 x 20000 pixels: the sample's bytes with the frame
// header's size patched, so it loads (the size is known without decoding)
// and its decoding is refused by the allocation limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline void WriteOversizedJpeg(const std::filesystem::path& to) {
    std::ifstream in(std::string(PICTOR_SOURCE_DIR) + "/samples/sunset.jpg", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // FF Cn, length (2), precision (1), height (2), width (2): 20000 = 0x4E20.
            bytes[i + 5] = bytes[i + 7] = 0x4E;
            bytes[i + 6] = bytes[i + 8] = 0x20;
            break;
        }
    }
    std::ofstream(to, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}
