// A thumbnail of any picture the format registry reads, drawn by our own
// picture classes: metafiles at the thumbnail's size, a JPEG decoded at the
// smallest scale that still covers it, a GIF's first frame, an icon's best
// entry; what a picture leaves uncovered stays transparent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "thumbnails/DesktopCache.h"

class TGraphic;
class TPngImage;

struct ThumbnailPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bgra; // premultiplied, top-down rows of Width * 4 bytes
    bool Opaque = true;
    int SourceWidth = 0; // the picture's own size
    int SourceHeight = 0;
};

// The size a `width` x `height` picture gets within `size` x `size`, keeping
// its aspect ratio; only `enlarge` lets a smaller picture grow.
void FitThumbnail(int width, int height, int size, bool enlarge, int& fitWidth, int& fitHeight);

// Loads `path` through the format registry; the codec's exception when it cannot.
ThumbnailPixels MakeThumbnail(const std::string& path, int size);
// `graphic` as loaded (a JPEG not yet decoded decodes at a reduced scale).
ThumbnailPixels MakeThumbnail(TGraphic& graphic, int size);

// The thumbnail as a PNG, RGB when opaque and RGBA otherwise, with `keys` as
// text chunks.
std::unique_ptr<TPngImage> ThumbnailPng(const ThumbnailPixels& thumbnail, const TextKeys& keys);
