// What the tool needs to know of the codecs beyond the graphic interface.
#pragma once

#include "codecs/Codecs.h"

// The number of frames of a graphic with frames (GIF), or 0.
int FrameCount(class TGraphic* graphic);

// Gives a PNG made from `bitmap` the bitmap's alpha channel, which a PNG's
// own conversion from bitmaps leaves out; other graphics are left alone.
void CopyBitmapAlpha(class TBitmap& bitmap, TGraphic& target);
