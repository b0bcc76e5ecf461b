// A PNG's rows as its planes hold them, into the box reducer, with the
// colours the image draws with; used on the decoded planes and on the rows a
// decoder hands over as it makes them.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/pngimage/pngimage.h"
#include "thumbnails/BoxReducer.h"

class PngRowFeeder {
public:
    // Colours through the colour table where the bitmap holds indices (grey
    // with alpha excepted), premultiplied where there is an alpha plane.
    // Images with a transparent colour or palette transparency are not
    // handled: they are drawn, which is where their masks are made.
    static bool Handles(TPngImage& png);
    // Bytes per pixel of the reducer's rows: 4 with an alpha plane, else 3.
    static int ChannelsFor(TPngImage& png);

    PngRowFeeder(TPngImage& png, BoxReducer& reducer);
    // Image row y's bitmap row and alpha row (null without an alpha plane), top first.
    void Row(const std::uint8_t* bitmap, const std::uint8_t* alpha);
    bool Opaque() const { return FOpaque; }
    // Whether `png` is still drawn with the colours and transparency the rows
    // were fed with (a chunk after the image data can change them).
    bool StandsFor(TPngImage& png) const;

private:
    template <unsigned Bits> void colorIndices(const std::uint8_t* bitmap);

    BoxReducer& FReducer;
    int FWidth;
    bool FWithAlpha;
    TPNGTransparencyMode FMode;
    bool FOpaque = true;
    RGBQUAD FColors[256];      // what each index is drawn as
    RGBQUAD FTableColors[256]; // the image's colour table when the rows came
    // Indices to colours, for bitmaps that hold indices; null for 24-bit ones.
    void (PngRowFeeder::*FColorIndices)(const std::uint8_t*) = nullptr;
    // Premultiplies a row of BGR and alpha into BGRA; returns the AND of the alphas.
    unsigned (*FPremultiply)(const std::uint8_t* bgr, const std::uint8_t* alpha, int width,
                             std::uint8_t* bgra);
    std::vector<std::uint8_t> FColored, FPremultiplied;
};
