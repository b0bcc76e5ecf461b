// TIcon: ICO files with all their entries; BMP entries with AND masks and
// 32-bit alpha, PNG entries through whatever graphic the registry holds for "png".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphic.h"

class TBitmap;

// One directory entry of an icon file, as read.
struct TIconEntryInfo {
    int Width = 0;
    int Height = 0;
    int BitCount = 0; // colour depth of the image (32 for a PNG entry with alpha)
    bool IsPng = false;
};

class TIcon : public TGraphic {
    RTL_DECLARE_CLASS(TIcon)
public:
    // An icon is transparent by default.
    TIcon();
    ~TIcon() override;

    void Assign(TPersistent* source) override;
    // Draws the chosen entry scaled into `rect`, through its mask or alpha.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // Icons cannot be resized: EInvalidGraphicOperation.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Asks for the entry nearest to this size (the largest when 0, 0).
    void SetSize(int width, int height) override;
    bool SupportsPartialTransparency() const override { return true; }

    void LoadFromStream(TStream& stream) override;
    // Writes back the bytes that were read.
    void SaveToStream(TStream& stream) override;
    // Icons do not travel through the clipboard: EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;

    int EntryCount() const { return static_cast<int>(FEntries.size()); }
    const TIconEntryInfo& EntryInfo(int index) const;
    // The entry Draw uses: the largest, with the best colour depth of that size.
    int CurrentEntry() const { return FCurrent; }
    // The chosen entry as a pf32bit afDefined bitmap (premultiplied colours,
    // alpha from the entry's alpha channel or its AND mask); owned by the icon.
    TBitmap* EntryBitmap();

private:
    struct Entry;
    void clear();
    void chooseEntry();
    std::vector<std::uint8_t> FData;
    std::vector<std::unique_ptr<Entry>> FEntries;
    int FCurrent = -1;
    int FRequestedWidth = 0;
    int FRequestedHeight = 0;
    std::unique_ptr<TBitmap> FImage;
};
