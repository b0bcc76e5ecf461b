// TMetafile: WMF (placeable or plain) and EMF files kept as their bytes, with
// the size from the file's header, played back record by record when drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Graphic.h"

class TMetafile : public TGraphic {
    RTL_DECLARE_CLASS(TMetafile)
public:
    TMetafile();
    ~TMetafile() override;

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Empty() const override { return FData.empty(); }
    // Pixels at the screen's resolution.
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    // Keeps the bytes after checking the header; EInvalidGraphic for a bad one.
    void LoadFromStream(TStream& stream) override;
    // Writes back the bytes that were read.
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;

    void Clear();
    // True for EMF, false for WMF.
    bool Enhanced() const { return FEnhanced; }
    void SetEnhanced(bool value);
    // Size in 0.01 mm.
    int MMWidth() const { return FMMWidth; }
    int MMHeight() const { return FMMHeight; }
    void SetMMWidth(int value);
    void SetMMHeight(int value);
    // Units per inch of a WMF (0 for EMF). A plain WMF's window counts as
    // pixels at 96 per inch, or more units per inch when its longer side
    // would exceed 1024 pixels; without a window it is 256 x 256 units.
    int Inch() const { return FInch; }
    void SetInch(int value);

    const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    bool FEnhanced = true;
    int FMMWidth = 0;
    int FMMHeight = 0;
    int FInch = 0;
    // A WMF's bounding box in its own units.
    int FBoundsLeft = 0;
    int FBoundsTop = 0;
    int FBoundsWidth = 0;
    int FBoundsHeight = 0;
};
