// What a GIF holds frame by frame (indices, rectangle, interlace, colour
// table, disposal, delay, transparency), as giflib reads it and as our image
// holds it, so that what we write can be checked against a reader no one
// here wrote. giflib serves as an oracle only.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifConformance.h"

namespace giforacle {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    Bytes indices;
    std::array<int, 4> rect{}; // left, top, width, height
    bool interlaced = false;
    Bytes colors; // the active table as written: r, g, b per entry, padded to a power of 2
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Empty when giflib refuses the file.
inline std::optional<std::vector<Frame>> giflibFrames(const Bytes& bytes) {
    std::pair<const Bytes*, std::size_t> src{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gifconf::readFromMemory, &error);
    if (!gif) {
        return std::nullopt;
    }
    std::optional<std::vector<Frame>> out;
    if (DGifSlurp(gif) == GIF_OK) {
        out.emplace();
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            Frame f;
            const std::size_t n = static_cast<std::size_t>(s.ImageDesc.Width) * s.ImageDesc.Height;
            f.indices.assign(s.RasterBits, s.RasterBits + n);
            f.rect = {s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height};
            f.interlaced = s.ImageDesc.Interlace;
            const ColorMapObject* map =
                s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
            for (int c = 0; map && c < map->ColorCount; ++c) {
                f.colors.insert(f.colors.end(),
                                {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
            }
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
                f.disposal = gcb.DisposalMode;
                f.delay = gcb.DelayTime;
                f.transparent = gcb.TransparentColor;
            }
            out->push_back(std::move(f));
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// The frames of our image that hold pixels, with what would be written for each.
inline std::vector<Frame> ourFrames(TGIFImage& image) {
    std::vector<Frame> out;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        TGIFFrame* src = image.Images()->FrameAt(i);
        if (src->Empty()) {
            continue;
        }
        Frame f;
        f.indices.assign(src->Data(), src->Data() + src->DataSize());
        f.rect = {src->Left(), src->Top(), src->Width(), src->Height()};
        f.interlaced = src->Interlaced();
        TGIFColorMap* map = src->ActiveColorMap();
        if (map && map->Count() > 0) {
            const int total = 1 << map->BitsPerPixel();
            for (int c = 0; c < total; ++c) {
                const TGIFColor color = c < map->Count() ? map->Data()[c] : TGIFColor{0, 0, 0};
                f.colors.insert(f.colors.end(), {color.Red, color.Green, color.Blue});
            }
        }
        if (TGIFGraphicControlExtension* gce = src->GraphicControlExtension()) {
            f.disposal = gce->Disposal();
            f.delay = gce->Delay();
            f.transparent = gce->Transparent() ? gce->TransparentColorIndex() : -1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Empty when equal; else the first difference.
inline std::string difference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
    if (a.size() != b.size()) {
        return "frames " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Frame& x = a[i];
        const Frame& y = b[i];
        std::string what;
        if (x.indices != y.indices) {
            what = "indices";
        } else if (x.rect != y.rect) {
            what = "rectangle";
        } else if (x.interlaced != y.interlaced) {
            what = "interlace";
        } else if (x.colors != y.colors) {
            what = "colour table";
        } else if (x.disposal != y.disposal) {
            what = "disposal";
        } else if (x.delay != y.delay) {
            what = "delay";
        } else if (x.transparent != y.transparent) {
            what = "transparency";
        }
        if (!what.empty()) {
            return what + " of frame " + std::to_string(i);
        }
    }
    return {};
}

inline Bytes saveToBytes(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
    return Bytes(p, p + stream.Size());
}

inline std::unique_ptr<TGIFImage> loadFromBytes(const Bytes& bytes) {
    auto image = std::make_unique<TGIFImage>();
    image->SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    image->LoadFromStream(stream);
    return image;
}

} // namespace giforacle
