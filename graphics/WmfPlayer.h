// The WMF player's private parts: one record's parameters and the player
// that replays records as GDI calls, its work split over the Wmf* files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/MetafilePlayer.h"
#include "graphics/WmfRecords.h"

namespace metafiledetail {

inline constexpr std::size_t kWmfHeaderBytes = 18;

// One record's parameter words, reads past the end giving 0.
struct WmfParams {
    const std::uint8_t* p;
    std::size_t n; // bytes
    std::int16_t S(std::size_t word) const { return 2 * word + 2 <= n ? Les16(p + 2 * word) : 0; }
    std::uint16_t U(std::size_t word) const { return 2 * word + 2 <= n ? Le16(p + 2 * word) : 0; }
    std::uint32_t U32(std::size_t word) const {
        return U(word) | (std::uint32_t(U(word + 1)) << 16);
    }
    std::size_t Words() const { return n / 2; }
};

// Whether a blit record carries its bitmap: without one, its size is the
// function's high byte plus the three words of the record's head.
inline bool HasBitmap(std::uint16_t function, const WmfParams& a) {
    return a.Words() != std::size_t(function >> 8);
}

// Calls fn(function, params) for each record after the header, up to the end
// record; a record whose size lies ends the walk here, as does fn's false.
template <class Fn> void WalkWmfRecords(const std::uint8_t* data, std::size_t size, Fn&& fn) {
    std::size_t at = kWmfHeaderBytes;
    while (at + 6 <= size) {
        std::uint64_t bytes = std::uint64_t(Le32(data + at)) * 2;
        std::uint16_t function = Le16(data + at + 4);
        if (bytes < 6 || bytes > size - at || function == META_EOF)
            return;
        if (!fn(function, WmfParams{data + at + 6, std::size_t(bytes) - 6}))
            return;
        at += std::size_t(bytes);
    }
}

class WmfPlayer {
public:
    // Clip regions come in device pixels of the picture at its natural
    // size; `natural` and `target` say where those land on this device.
    WmfPlayer(HDC hdc, std::size_t objects, POINT natural, const RECT& target)
        : FDC(hdc), FObjects(hdc, objects), FNatural(natural), FTarget(target) {}

    void Play(std::uint16_t function, const WmfParams& a);

private:
    HDC FDC;
    PlaybackObjects FObjects;
    POINT FNatural;
    RECT FTarget;
    int FCharset = ANSI_CHARSET;
    std::vector<int> FCharsets = std::vector<int>(FObjects.Size(), ANSI_CHARSET);

    void Store(HGDIOBJ object, int charset = ANSI_CHARSET) {
        std::size_t slot = FObjects.FirstFree();
        FObjects.Store(slot, object); // a full table frees the object again
        if (slot < FCharsets.size())
            FCharsets[slot] = charset;
    }
    std::vector<POINT> Points(const WmfParams& a, std::size_t firstWord, std::size_t count) const {
        std::vector<POINT> pts;
        if (firstWord + 2 * count > a.Words())
            return pts;
        pts.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            pts[i] = POINT{a.S(firstWord + 2 * i), a.S(firstWord + 2 * i + 1)};
        return pts;
    }
    HGDIOBJ ObjectAt(std::size_t i, DWORD type) const {
        HGDIOBJ o = FObjects.At(i);
        return o && GetObjectType(o) == type ? o : nullptr;
    }
    void CreateRegion(const WmfParams& a);
    void Delete(std::size_t slot);
    // A palette record's entries: start and count words, then 4 bytes each.
    static std::vector<PALETTEENTRY> PaletteEntriesOf(const WmfParams& a, std::size_t firstWord);
    static HPALETTE PaletteOf(const WmfParams& a, std::size_t firstWord);
    void SelectClip(HRGN region);
    void Text(int x, int y, UINT options, const RECT* rect, const std::uint8_t* bytes,
              std::size_t count, const WmfParams& a, std::size_t dxWord);
    // `fromTop`: the source y counts from the bitmap's top row (the blit
    // records), not from its bottom (StretchDIBits' own rule).
    void Dib(const WmfParams& a, DWORD rop, int x, int y, int w, int h, int xs, int ys, int ws,
             int hs, std::size_t dibWord, UINT usage, bool fromTop);
    // The same from an old device-dependent bitmap at `bitmapWord`.
    void Bitmap16(const WmfParams& a, DWORD rop, int x, int y, int w, int h, int xs, int ys, int ws,
                  int hs, std::size_t bitmapWord);
    void DibToDevice(const WmfParams& a);
    void CreatePatternBrush16(const WmfParams& a);
};

} // namespace metafiledetail
