// What the tool needs to know of the codecs beyond the graphic interface.
#pragma once

#include <memory>

#include "codecs/Codecs.h"

class TBitmap;

// The number of pictures of a graphic with frames (GIF), or -1.
int FrameCount(class TGraphic* graphic);

// Makes a loaded image writable as it is: a GIF's colour tables grow to
// pixels that lie beyond them.
void PrepareForSaving(class TGraphic* graphic);

// The palettes convert gives a picture of more colours than a GIF holds: the
// codec's default (the octree's) or the refined one, closer at some more time.
enum class GifPalette { Default, Best };

// Makes a GIF reduce pictures it takes to the palette; other graphics are left alone.
void SetGifPalette(class TGraphic& target, GifPalette palette);

// Whether the image holds transparent pixels (a GIF: a transparent colour).
bool HoldsTransparency(class TGraphic* graphic);

// Gives a PNG made from `bitmap` the bitmap's alpha channel, which a PNG's
// own conversion from bitmaps leaves out; other graphics are left alone.
void CopyBitmapAlpha(TBitmap& bitmap, TGraphic& target);

// A PNG with an alpha plane as a pf32bit bitmap of its colours and alpha as
// stored (straight, not premultiplied); null for other graphics.
std::unique_ptr<TBitmap> StraightBitmapOfPng(TGraphic& source);
