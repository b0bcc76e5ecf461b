// Helpers shared by the graphics tests: graphic classes of the tests' own,
// temporary files, and reading a bitmap back as RGB values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/rtl/Exceptions.h"
#include "graphics/Graphics.h"

// A graphic whose file format is "TG" followed by width and height bytes.
// "TGx" fails with EInvalidGraphic; a load notifies a change on the way, as
// codecs do, and reports progress.
class TTestGraphic : public TGraphic {
    RTL_DECLARE_CLASS(TTestGraphic)
public:
    void Assign(TPersistent* source) override {
        if (auto* other = dynamic_cast<TTestGraphic*>(source)) {
            fW = other->fW;
            fH = other->fH;
            NotifyChange(this);
            return;
        }
        TGraphic::Assign(source);
    }
    void Draw(TCanvas* canvas, const TRect& rect) override {
        ++draws;
        lastRect = rect;
    }
    bool Empty() const override { return fW == 0 || fH == 0; }
    int Width() const override { return fW; }
    int Height() const override { return fH; }
    void SetWidth(int value) override {
        calls += "W" + std::to_string(value);
        fW = value;
    }
    void SetHeight(int value) override {
        calls += "H" + std::to_string(value);
        fH = value;
    }
    void LoadFromStream(TStream& stream) override {
        std::uint8_t b[3] = {};
        const std::size_t n = stream.Read(b, 3);
        ReportProgress(this, psStarting, 0, false, TRect{}, "load");
        NotifyChange(this);
        if (n < 2 || b[0] != 'T' || b[1] != 'G')
            throw EInvalidGraphic("not a test graphic");
        if (n < 3 || b[2] == 'x')
            throw EInvalidGraphic("broken test graphic");
        fW = b[2];
        fH = 1;
    }
    void SaveToStream(TStream& stream) override {
        const std::uint8_t b[3] = {'T', 'G', static_cast<std::uint8_t>(fW)};
        stream.WriteBuffer(b, 3);
    }
    void LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) override {}
    void SaveToClipboardFormat(std::uint16_t&, HANDLE&, HPALETTE&) override {}
    using TGraphic::NotifyChange;

    int fW = 0, fH = 0;
    int draws = 0;
    TRect lastRect;
    std::string calls;
};

class TTestDerivedGraphic : public TTestGraphic {
    RTL_DECLARE_CLASS(TTestDerivedGraphic)
};

class TOtherTestGraphic : public TTestGraphic {
    RTL_DECLARE_CLASS(TOtherTestGraphic)
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (fPath / name).string(); }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    const std::filesystem::path& path() const { return fPath; }

private:
    std::filesystem::path fPath;
};

// The picture of a bitmap as 0x00RRGGBB values, row by row from the top,
// read through the device's own pixel access.
std::vector<std::uint32_t> bitmapPixels(TBitmap& bitmap);

// The bytes a stream holds.
std::vector<std::uint8_t> streamBytes(TMemoryStream& stream);

// A colour as 0x00RRGGBB.
inline std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Little-endian byte writers for building fixtures.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x);
void put32(std::vector<std::uint8_t>& v, std::uint32_t x);
