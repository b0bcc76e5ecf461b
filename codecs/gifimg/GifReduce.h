// Colour reduction to at most 256 colours: row access to bitmaps, colour
// lookups, error-diffusion ditherers and the octree quantizer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/gdi/gdi.h"
#include "base/rtl/Object.h"
#include "graphics/Bitmap.h"

enum TColorReduction {
    rmNone = 0,
    rmWindows20 = 1,
    rmWindows256 = 2,
    rmWindowsGray = 3,
    rmMonochrome = 4,
    rmGrayScale = 5,
    rmNetscape = 6,
    rmQuantize = 7,
    rmQuantizeWindows = 8,
    rmPalette = 9,
    // A palette split from the picture's colours where they vary most, then
    // refined by k-means passes: closer colours, at some more time than rmQuantize.
    rmQuantizeRefined = 10
};
enum TDitherMode {
    dmNearest = 0,
    dmFloydSteinberg = 1,
    dmStucki = 2,
    dmSierra = 3,
    dmJaJuNI = 4,
    dmSteveArche = 5,
    dmBurkes = 6
};

class TDIB : public TObject {
    RTL_DECLARE_CLASS(TDIB)
public:
    TDIB(TBitmap* bitmap, TPixelFormat format) : FBitmap(bitmap), FPixelFormat(format) {}
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;
    TBitmap* Bitmap() const { return FBitmap; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    virtual void* ScanLine(int row) = 0;

protected:
    TBitmap* FBitmap;
    TPixelFormat FPixelFormat;
};

class TDIBReader : public TDIB {
    RTL_DECLARE_CLASS(TDIBReader)
public:
    // Converts the bitmap to `format` in place.
    TDIBReader(TBitmap* bitmap, TPixelFormat format);
    void* ScanLine(int row) override { return FBitmap->ScanLine(row); }
};

class TDIBWriter : public TDIB {
    RTL_DECLARE_CLASS(TDIBWriter)
public:
    TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height, HPALETTE palette);
    ~TDIBWriter() override;
    void* ScanLine(int row) override;
    void UpdateBitmap();
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    HPALETTE Palette() const { return FPalette; }

private:
    void CreateDIB();
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    // The whole bitmap file: file header, info block, pixels, read by the
    // bitmap in place. Zeroed by calloc, whose large blocks are fresh pages
    // that need no clearing; filling a zeroed block and copying it into a
    // memory stream cost two more passes over the pixels and more page
    // faults.
    std::unique_ptr<std::uint8_t, FreeMemory> FFile;
    std::uint8_t* FBits = nullptr;
    std::size_t FDIBInfoSize = 0;
    std::size_t FDIBBitsSize = 0;
    std::size_t FRowSize = 0;
    HPALETTE FPalette;
    int FHeight;
    int FWidth;
};

class TColorLookup : public TObject {
    RTL_DECLARE_CLASS(TColorLookup)
public:
    explicit TColorLookup(HPALETTE palette) {}
    virtual std::uint8_t Lookup(int red, int green, int blue, int& r, int& g, int& b) = 0;
    int Colors() const { return FColors; }

protected:
    int FColors = 0;
};

class TSlowColorLookup : public TColorLookup {
    RTL_DECLARE_CLASS(TSlowColorLookup)
public:
    explicit TSlowColorLookup(HPALETTE palette);
    // Runs the plain C++ search, so that comparing this operation with the
    // pixel loops compares both forms of the search.
    std::uint8_t Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
    // The same without the virtual call, for the specialised pixel loops.
    inline std::uint8_t LookupColor(int red, int green, int blue, int& r, int& g, int& b);
    HPALETTE Palette() const { return FPalette; }

    // For the wide line loop: a cell's candidates, when there are at most
    // eight, in planes the vector search loads whole: red and green
    // interleaved, blue, and the entries' indices, padded by repeating the
    // first candidate.
    struct alignas(32) WideCell {
        std::uint8_t RedGreen[16];
        std::uint8_t Blue[8];
        std::uint8_t Index[8];
    };
    // Per cell, a word: in the low byte WideReady when its wide cell holds
    // all its candidates, in the high byte the entry the cell's last search
    // chose, which the wide loop takes as its guess for the next.
    // WideSplit: a cell of more candidates, whose eighths (4 values a side)
    // have wide cells and states of their own, at 8 · cell + eighth.
    enum : std::uint16_t { WideReady = 0, WideUnbuilt = 1, WideSplit = 2 };
    enum : std::uint8_t { EighthUnbuilt = 0, EighthReady = 1, EighthTooMany = 2 };
    // The wide cells and their states, allocated at the first call.
    const WideCell* WideCells();
    std::uint16_t* WideStates() { return FWideStates.data(); }
    // The eighths' wide cells and states, allocated with the cells' as
    // zeroed pages, which are mapped only where a colour lies.
    const WideCell* EighthCells() const { return FEighthCells; }
    const std::uint8_t* EighthStates() const { return FEighthStates.get(); }
    static int EighthOf(int red, int green, int blue) {
        return 8 * CellOf(red, green, blue) +
               ((((red >> 2) & 1) << 2) | (((green >> 2) & 1) << 1) | ((blue >> 2) & 1));
    }
    // The nearest entry for a colour of 0 to 255 whose wide cell (or, in a
    // split cell, the eighth's) is not ready: builds what the colour needs,
    // then searches.
    std::uint8_t NearestBuildingWide(int red, int green, int blue);
    // Per entry, -7 times each component, at [channel * 256 + entry], and
    // the components themselves, red, green, blue and 0 at [4 * entry].
    const std::int32_t* MinusSevenfold() const { return FMinusSevenfold.data(); }
    const std::int32_t* ComponentColumns() const { return FComponentColumns.data(); }
    bool Empty() const { return FPaletteEntries.empty(); }
    // The cell of a colour of 0 to 255: 5 bits of each component.
    static int CellOf(int red, int green, int blue) {
        return ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
    }

private:
    // An entry that can be nearest to a colour of a cell, with its colour;
    // read as one little-endian word it is index · 2^24 + red · 2^16 +
    // green · 2^8 + blue.
    struct CellCandidate {
        std::uint8_t Blue, Green, Red, Index;
    };
    // A cell's candidates in groups of four: the first group in the cell
    // itself, so that most pixels find all their candidates in one load
    // (a cell has 1.15 groups on average on a photo), the others in
    // FCandidates from More on. MoreGroups is -1 until the cell is built.
    struct Cell {
        CellCandidate First[4];
        int More;
        int MoreGroups;
    };
    const Cell& buildCell(int cell);
    // The candidates of the eighth of a cell a colour lies in, built when first met.
    const Cell& subcellOf(int red, int green, int blue);
    // Clamps the colour to 0 to 255 and gives its cell, built.
    const Cell& clampedCell(int& red, int& green, int& blue) {
        red = std::clamp(red, 0, 255);
        green = std::clamp(green, 0, 255);
        blue = std::clamp(blue, 0, 255);
        const int cell = CellOf(red, green, blue);
        const Cell& c = FCells[static_cast<std::size_t>(cell)];
        return c.MoreGroups >= 0 ? c : buildCell(cell);
    }
    // The nearest candidate of a cell to a colour of it, the lowest index on
    // ties: in plain C++, and (its index) with SSE2 where the build targets it.
    CellCandidate nearestPortable(const Cell& cell, int red, int green, int blue) const;
    std::uint8_t nearestSse2(const Cell& cell, int red, int green, int blue) const;
    std::uint8_t answer(CellCandidate nearest, int& r, int& g, int& b) const {
        r = nearest.Red;
        g = nearest.Green;
        b = nearest.Blue;
        return nearest.Index;
    }
    std::vector<PALETTEENTRY> FPaletteEntries;
    HPALETTE FPalette;
    // Each entry as a candidate, in palette order.
    std::vector<CellCandidate> FEntryCandidates;
    // Per channel and per cell position along it (32), the least and the
    // greatest squared distance of every entry's component to the cell's
    // range of 8 values, at [(channel · 32 + position) · 256 + entry]: a
    // cell is built with three additions per entry and bound, in loops the
    // compiler vectorizes, so that building the cells is a small part of a
    // reduction.
    std::vector<int> FAxisNear, FAxisFar;
    // Per cell of 8 x 8 x 8 colour values, the entries that can be nearest to
    // some colour in it, built when a cell is first met. A cell's list is
    // padded to whole groups of four by repeating its first entry, so that
    // every group is searched without a branch per entry: the early exit of a
    // sorted list mispredicted at almost every pixel.
    std::vector<Cell> FCells = std::vector<Cell>(32 * 32 * 32, Cell{{}, 0, -1});
    std::vector<CellCandidate> FCandidates;
    // Per cell whose wide search would take too many candidates, where its
    // eight subcells start in FSubcells (-1 before).
    std::vector<int> FSubcellBlock;
    std::vector<Cell> FSubcells;
    std::vector<WideCell> FWideCells;
    std::vector<std::uint16_t> FWideStates;
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    // The eighths' cells lie in FEighthMemory, aligned for the wide loads.
    std::unique_ptr<void, FreeMemory> FEighthMemory;
    WideCell* FEighthCells = nullptr;
    std::unique_ptr<std::uint8_t, FreeMemory> FEighthStates;
    void fillWide(WideCell& wide, const Cell& cell) const;
    std::vector<std::int32_t> FMinusSevenfold;
    std::vector<std::int32_t> FComponentColumns;
};

class TNetscapeColorLookup : public TColorLookup {
    RTL_DECLARE_CLASS(TNetscapeColorLookup)
public:
    explicit TNetscapeColorLookup(HPALETTE palette) : TColorLookup(palette) { FColors = 216; }
    std::uint8_t Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
    inline std::uint8_t LookupColor(int red, int green, int blue, int& r, int& g, int& b);
};

class TGrayScaleLookup : public TColorLookup {
    RTL_DECLARE_CLASS(TGrayScaleLookup)
public:
    explicit TGrayScaleLookup(HPALETTE palette) : TColorLookup(palette) { FColors = 256; }
    std::uint8_t Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
    inline std::uint8_t LookupColor(int red, int green, int blue, int& r, int& g, int& b);
};

class TMonochromeLookup : public TColorLookup {
    RTL_DECLARE_CLASS(TMonochromeLookup)
public:
    explicit TMonochromeLookup(HPALETTE palette) : TColorLookup(palette) { FColors = 2; }
    std::uint8_t Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
    inline std::uint8_t LookupColor(int red, int green, int blue, int& r, int& g, int& b);
};

class TDitherEngine : public TObject {
    RTL_DECLARE_CLASS(TDitherEngine)
public:
    TDitherEngine(int width, TColorLookup* lookup);
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;
    virtual void Reset();
    virtual std::uint8_t Dither(int red, int green, int blue, int& r, int& g, int& b);
    virtual void NextLine();
    // Dither without virtual calls: `L` is the concrete lookup this engine
    // was made with (any class with LookupColor).
    template <class L>
    std::uint8_t DitherWith(L& lookup, int red, int green, int blue, int& r, int& g, int& b);
    void NextColumn() { FColumn += FDirection; }
    int Direction() const { return FDirection; }
    int Column() const { return FColumn; }
    int Width() const { return FWidth; }
    // The limited value of a scaled error (-255 to 255 in).
    int Limit(int error) const { return ErrorLimit[static_cast<std::size_t>(error + 255)]; }
    // Replaces the engine's error limit by the one of the parameters (a, b),
    // taken of `gain` sixteenths of each scaled error.
    virtual void SetErrorLimit(int a, int b, int gain);

protected:
    void BuildErrorLimit(int a, int b);
    int clampedLimit(int error) const { return clampedLimit(ErrorLimit, error); }
    static int clampedLimit(const std::array<int, 511>& limit, int error) {
        return limit[static_cast<std::size_t>((error < -255 ? -255 : (error > 255 ? 255 : error)) +
                                              255)];
    }
    int FDirection = 1;
    int FColumn = 0;
    TColorLookup* FLookup;
    int FWidth;
    std::array<int, 511> ErrorLimit;
};

class TFloydSteinbergDitherer : public TDitherEngine {
    RTL_DECLARE_CLASS(TFloydSteinbergDitherer)
public:
    TFloydSteinbergDitherer(int width, TColorLookup* lookup);
    void Reset() override;
    std::uint8_t Dither(int red, int green, int blue, int& r, int& g, int& b) override;
    void NextLine() override;
    void SetErrorLimit(int a, int b, int gain) override;
    template <class L>
    std::uint8_t DitherWith(L& lookup, int red, int green, int blue, int& r, int& g, int& b);
    // Dithers the rest of the line: `src` is a 24-bit row, `dst` gets the indices.
    template <class L> void DitherLine(L& lookup, const std::uint8_t* src, std::uint8_t* dst);
    // The same for the cell search, eight candidates at a time with AVX2:
    // only where the processor runs it and the palette is not empty.
    void DitherLineWide(TSlowColorLookup& lookup, const std::uint8_t* src, std::uint8_t* dst);

private:
    // The diffusion state of one channel.
    struct Channel {
        int* Error;
        int Current, Below, BelowPrev;
    };
    // The sums a pixel scales, entry + carried error + 8, lie within
    // ±(2295 + 1785 + 8) while every chosen component is 0 to 255.
    static constexpr int ScaledRange = 4096;
    // `Bounded`: the chosen components are known to be 0 to 255, so the sums
    // need no clamp before indexing.
    template <bool Bounded, class L>
    static std::uint8_t step(const std::int16_t* scaledLimit, int dir, Channel (&ch)[3], L& lookup,
                             int red, int green, int blue, int& r, int& g, int& b);
    // The error row, the three channels of a column side by side and a
    // fourth left 0, so that the wide loop moves a column's entries as one
    // vector: channel k's entry e at [ErrorStride * e + k].
    static constexpr int ErrorStride = 4;
    std::vector<int> FErrors;
    Channel FChannels[3] = {};
    // The limited value of (sum div 16) for every sum from -ScaledRange to
    // ScaledRange - 1, at index sum + ScaledRange: one load in place of a
    // division, two clamps and the limit lookup on the chain from one pixel
    // to the next.
    std::vector<std::int16_t> FScaledLimit;
};

// The filters with a table of weights over several rows; rows are rotated
// at every line and every entry used lies within the padded rows.
class TMultiRowDitherer : public TDitherEngine {
    RTL_DECLARE_CLASS(TMultiRowDitherer)
public:
    struct Weight {
        int Row;
        int Offset;
        int Value;
    };
    TMultiRowDitherer(int width, TColorLookup* lookup, int rows, int pad, int divisor,
                      std::vector<Weight> weights);
    void Reset() override;
    std::uint8_t Dither(int red, int green, int blue, int& r, int& g, int& b) override;
    void NextLine() override;
    template <class L>
    std::uint8_t DitherWith(L& lookup, int red, int green, int blue, int& r, int& g, int& b);
    int Rows() const { return FRows; }

private:
    void placePointers();
    int FRows;
    int FPad;
    int FDivisor;
    std::vector<Weight> FWeights;
    // Per channel, FRows rows of Width + 2·pad entries.
    std::array<std::vector<std::vector<int>>, 3> FErrors;
    int FPos = 0;

protected:
    int FDirection2 = 2;
    int FDirection3 = 3;
};

class T5by3Ditherer : public TMultiRowDitherer {
    RTL_DECLARE_CLASS(T5by3Ditherer)
public:
    using TMultiRowDitherer::TMultiRowDitherer;
};
class TStuckiDitherer : public T5by3Ditherer {
    RTL_DECLARE_CLASS(TStuckiDitherer)
public:
    TStuckiDitherer(int width, TColorLookup* lookup);
};
class TSierraDitherer : public T5by3Ditherer {
    RTL_DECLARE_CLASS(TSierraDitherer)
public:
    TSierraDitherer(int width, TColorLookup* lookup);
};
class TJaJuNiDitherer : public T5by3Ditherer {
    RTL_DECLARE_CLASS(TJaJuNiDitherer)
public:
    TJaJuNiDitherer(int width, TColorLookup* lookup);
};
class TSteveArcheDitherer : public TMultiRowDitherer {
    RTL_DECLARE_CLASS(TSteveArcheDitherer)
public:
    TSteveArcheDitherer(int width, TColorLookup* lookup);
};
class TBurkesDitherer : public TMultiRowDitherer {
    RTL_DECLARE_CLASS(TBurkesDitherer)
public:
    TBurkesDitherer(int width, TColorLookup* lookup);
};

struct TOctreeNode {
    bool IsLeaf = false;
    // 64 bits: 255 times the pixels of a large picture overflows 32.
    std::int64_t PixelCount = 0;
    std::int64_t RedSum = 0;
    std::int64_t GreenSum = 0;
    std::int64_t BlueSum = 0;
    TOctreeNode* Next = nullptr;
    std::array<std::unique_ptr<TOctreeNode>, 8> Child;
};

class TColorQuantizer : public TObject {
    RTL_DECLARE_CLASS(TColorQuantizer)
public:
    TColorQuantizer(int maxColors, int colorBits);
    void QuantizePixel(int red, int green, int blue);
    int ColorCount() const { return FLeafCount; }
    // One blue, green, red, 0 entry per leaf, depth first.
    void GetColorTable(std::vector<RGBQUAD>& table) const;

protected:
    // The leaf the colour's path ends at, creating the path's missing nodes.
    TOctreeNode* AddColor(int r, int g, int b);
    // False when no node is left to reduce.
    bool ReduceTree();
    // Reduces while the tree holds too many leaves. A node with one child
    // reduces without lowering the count; this goes on until the count fits
    // or nothing is left to reduce.
    void ReduceToFit() {
        while (FLeafCount > FMaxColors && ReduceTree()) {
        }
    }
    // The leaf the colour's path ends at now, or null where the path stops.
    TOctreeNode* LeafOf(int r, int g, int b) const;
    static void AddToLeaf(TOctreeNode& leaf, std::int64_t pixels, std::int64_t red,
                          std::int64_t green, std::int64_t blue);
    std::unique_ptr<TOctreeNode> FTree;
    int FLeafCount = 0;
    std::array<TOctreeNode*, 9> FReducibleNodes{};
    int FMaxColors;
    int FColorBits;
};

class TDIBQuantizer : public TColorQuantizer {
    RTL_DECLARE_CLASS(TDIBQuantizer)
public:
    using TColorQuantizer::TColorQuantizer;
    void ProcessImage(TDIBReader& dib);

private:
    // Per colour of 6 bits per channel met so far: its pixels and the sums
    // of the two bits below those 6, one vector addition per pixel.
    struct ColorTally {
        std::uint32_t Pixels, Red, Green, Blue;
    };
    // Moves the tallies into the leaves their colours end at and clears them.
    void FlushTallies(ColorTally* tallies);
};

// The lookup class of every palette-based reduction.
inline const TClass* PaletteLookupClass() {
    return TSlowColorLookup::ClassInfo();
}

TBitmap* ReduceBitmapColors(TBitmap* bitmap, TColorReduction colorReduction, TDitherMode ditherMode,
                            int reductionBits, HPALETTE customPalette);
HPALETTE CreateReductionPalette(TColorReduction colorReduction, HPALETTE customPalette);
HPALETTE CreateQuantizedPalette(TDIBReader& dib, int colors, int colorBits, bool windows);
// The palette of rmQuantizeRefined: a picture of at most `colors` colours
// gets exactly its own.
HPALETTE CreateRefinedPalette(TDIBReader& dib, int colors);
// The threads CreateRefinedPalette may use; 0 (the default) takes as many
// as the process may run on, at most 8. The palette is the same on any number.
void SetRefinedPaletteThreads(unsigned threads);
// The error limit of every ditherer under rmQuantizeRefined: three quarters
// of each error, and a corrected channel moves by at most 8.
inline constexpr int RefinedErrorLimitA = 4;
inline constexpr int RefinedErrorLimitB = 12;
inline constexpr int RefinedErrorGain = 12;
std::unique_ptr<TColorLookup> CreateColorLookup(HPALETTE palette, TColorReduction colorReduction);
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMode ditherMode, int width,
                                              TColorLookup* lookup);
