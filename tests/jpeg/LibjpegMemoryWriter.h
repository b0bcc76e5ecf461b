// libjpeg straight into memory, for the files our compressor does not make
// (CMYK, restart markers) and for the benchmarks' inputs: the library's
// defaults, then what `setup` changes, then the rows one at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

// `row`(y) gives the samples of row y, `components` per pixel in `space`.
inline std::vector<std::uint8_t>
libjpegCompress(int width, int height, int components, J_COLOR_SPACE space,
                const std::function<void(jpeg_compress_struct&)>& setup,
                const std::function<const JSAMPLE*(int y)>& row) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    setup(c);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW r = const_cast<JSAMPLE*>(row(y));
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

} // namespace jpegtest
