// libpng through its classic interface. The setjmp frame below holds nothing
// with a destructor; the caller owns every buffer.
#include "tests/png/LibpngOracle.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace pngtest {

namespace {

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size, pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error doesn't return: it goes through onError to the setjmp in decodeFrame, so a
    // truncated file never reaches the memcpy.
    if (r->pos + n > r->size)
        png_error(png, "read past end");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

struct ErrorText {
    char text[256];
};

// Copies at most 255 characters; the closing zero comes from the caller's zeroed ErrorText. libpng
// requires that an error handler not return, hence the jump.
void onError(png_structp png, png_const_charp message) {
    auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::strncpy(e->text, message, sizeof e->text - 1);
    png_longjmp(png, 1);
}
// Warnings are dropped, so a file that only causes warnings still counts as decoded.
void onWarning(png_structp, png_const_charp) {}

// The row pointers lead into out->pixels, which must not be resized while they are in use. A 3 x 2
// RGB image takes 18 bytes, with rows at 0 and 9.
void sizeRows(ReferenceImage* out, std::vector<png_bytep>* rows) {
    out->pixels.assign(std::size_t(out->width) * out->height * out->channels, 0);
    rows->resize(out->height);
    for (std::uint32_t y = 0; y < out->height; ++y)
        (*rows)[y] = out->pixels.data() + std::size_t(y) * out->width * out->channels;
}

bool decodeFrame(MemoryReader* reader, ReferenceImage* out, std::vector<png_bytep>* rows,
                 ErrorText* error, bool expandAll) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, readFromMemory);
    // Lifts libpng's default limits on width and height up to the largest size PNG allows.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->colorType = png_get_color_type(png, info);
    if (out->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((out->colorType == PNG_COLOR_TYPE_PALETTE || expandAll) &&
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (out->colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    // Applies the conversions requested above to info. Only afterwards does png_get_channels give
    // the output's count, for example 4 instead of 1 for a palette with tRNS.
    png_read_update_info(png, info);
    out->channels = png_get_channels(png, info);
    sizeRows(out, rows);
    png_read_image(png, rows->data());
    // Reads the chunks after the pixels too, so an error there also fails the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool decodeWithLibpng(const std::uint8_t* data, std::size_t size, ReferenceImage& out,
                      std::string& error, bool expandAll) {
    MemoryReader reader{data, size, 0};
    std::vector<png_bytep> rows;
    ErrorText text{};
    bool ok = decodeFrame(&reader, &out, &rows, &text, expandAll);
    // On failure out may already hold a size or some of the rows; on success error keeps its old
    // value.
    if (!ok)
        error = text.text;
    return ok;
}

} // namespace pngtest
