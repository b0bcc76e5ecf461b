// TGIFColorMap: one colour table, global or local, and the use counts that
// sorting a table by use works with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/Persistent.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Colors.h"

struct TGIFColor {
    std::uint8_t Red;
    std::uint8_t Green;
    std::uint8_t Blue;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};
static_assert(sizeof(TGIFColor) == 3);
using TColorMap = std::vector<TGIFColor>;

// Index-count pairs filled by CountUsage.
struct TUsageCount {
    int Count;
    int Index;
};
using TColormapHistogram = std::array<TUsageCount, 256>;
using TColormapReverse = std::array<std::uint8_t, 256>;

class TGIFColorMap : public TPersistent {
    RTL_DECLARE_CLASS(TGIFColorMap)
public:
    TGIFColorMap();
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    void Assign(TPersistent* source) override;
    void Clear();
    static TGIFColor Color2RGB(TColor color);
    static TColor RGB2Color(TGIFColor color);
    int IndexOf(TColor color) const;
    int Add(TColor color);
    int AddUnique(TColor color);
    void Delete(int index);
    TColor ColorAt(int index);
    void SetColorAt(int index, TColor color);
    void ImportPalette(HPALETTE palette);
    void ImportColorMap(const TGIFColor* map, int count);
    void ImportColorTable(const void* table, int count);
    void ImportDIBColors(HDC handle);
    HPALETTE ExportPalette() const;
    void LoadFromStream(TStream& stream, int count);
    void SaveToStream(TStream& stream) const;
    const TGIFColor* Data() const { return FColorMap.data(); }
    TGIFColor* Data() { return FColorMap.data(); }
    int Count() const { return FCount; }
    bool Optimized() const { return FOptimized; }
    void SetOptimized(bool value) { FOptimized = value; }
    int BitsPerPixel() const { return BitsForColors(FCount); }

    virtual void ReportWarning(TGIFSeverity severity, const std::string& msg) = 0;
    virtual void CountUsage(TColormapHistogram& count) = 0;
    virtual void RemapPixels(const TColormapReverse& map) = 0;
    // Sorts the table by decreasing use.
    virtual bool Optimize() = 0;
    virtual void Changed() = 0;

protected:
    bool DoOptimize();
    void setCount(int count);
    TColorMap FColorMap;
    int FCount = 0;
    bool FOptimized = false;
};

class TGIFHeader;

class TGIFGlobalColorMap : public TGIFColorMap {
    RTL_DECLARE_CLASS(TGIFGlobalColorMap)
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : FHeader(header) {}
    void ReportWarning(TGIFSeverity severity, const std::string& msg) override;
    void CountUsage(TColormapHistogram& count) override;
    void RemapPixels(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;

private:
    TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
    RTL_DECLARE_CLASS(TGIFLocalColorMap)
public:
    explicit TGIFLocalColorMap(TGIFFrame* frame) : FFrame(frame) {}
    void ReportWarning(TGIFSeverity severity, const std::string& msg) override;
    void CountUsage(TColormapHistogram& count) override;
    void RemapPixels(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;
    TGIFFrame* Frame() const { return FFrame; }

private:
    TGIFFrame* FFrame;
};
