// The tolerant comparison of two renderings: which pixels of one picture the
// other cannot explain, forgiving anti-aliasing and offsets of a pixel or two
// but not a missing, misplaced or wrongly coloured shape.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Bitmap.h"

// One flag per pixel of `a` (rows top first), set where some channel lies more
// than `tolerance` outside the lowest and highest value of that channel among
// the pixels of `b` within `radius`. Both are 24-bit bitmaps of the same size.
std::vector<std::uint8_t> UnexplainedPixels(TBitmap& a, TBitmap& b, int radius = 2,
                                            int tolerance = 48);

// The larger of the shares of `a` unexplained by `b` and of `b` by `a`.
double UnexplainedShare(TBitmap& a, TBitmap& b, int radius = 2, int tolerance = 48);
