// The drawing surface over a device context, with its brush, pen and font:
// fills, lines, pixel access and the transfer of graphics and other canvases.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/gdi/gdi.h"
#include "base/rtl/Persistent.h"
#include "base/rtl/Types.h"
#include "graphics/Colors.h"

class TGraphic;

// Base of brush, pen and font: a value object whose change is reported to its
// owner (the canvas selects the new object into its device context).
class TGraphicsObject : public TPersistent {
    RTL_DECLARE_CLASS(TGraphicsObject)
public:
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    virtual void Changed();
    TNotifyEvent FOnChange;
};

enum TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

class TBrush : public TGraphicsObject {
    RTL_DECLARE_CLASS(TBrush)
public:
    // Hatched styles are drawn solid (the device has no hatch patterns yet).
    TBrush() = default;
    ~TBrush() override;
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);
    // The GDI brush for the current colour and style, made on demand and owned.
    HBRUSH Handle();

protected:
    // Notifies first (the canvas deselects the brush), then frees the handle.
    void Changed() override;

private:
    void releaseHandle();
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    HBRUSH FHandle = nullptr;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};

class TPen : public TGraphicsObject {
    RTL_DECLARE_CLASS(TPen)
public:
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode value);

private:
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of TFontStyle values.
class TFontStyles {
public:
    constexpr TFontStyles() = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
        for (TFontStyle s : styles)
            FBits |= bit(s);
    }
    constexpr bool Contains(TFontStyle s) const { return (FBits & bit(s)) != 0; }
    constexpr void Include(TFontStyle s) { FBits |= bit(s); }
    constexpr void Exclude(TFontStyle s) { FBits &= static_cast<std::uint8_t>(~bit(s)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

private:
    static constexpr std::uint8_t bit(TFontStyle s) { return static_cast<std::uint8_t>(1u << s); }
    std::uint8_t FBits = 0;
};

using TFontCharset = std::uint8_t;
inline constexpr TFontCharset DEFAULT_CHARSET_VALUE = 1;
enum TFontPitch { fpDefault, fpVariable, fpFixed };

// The font is stored and handed to the device context; text output waits for
// the text layer.
class TFont : public TGraphicsObject {
    RTL_DECLARE_CLASS(TFont)
public:
    void Assign(TPersistent* source) override;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    // Height in pixels (negative: character height without internal leading).
    int Height() const { return FHeight; }
    void SetHeight(int value);
    // Size in points: -Height * 72 / PixelsPerInch, rounded.
    int Size() const;
    void SetSize(int value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value);
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value) { FPixelsPerInch = value; }

private:
    std::string FName = "Tahoma";
    int FHeight = -11;
    TColor FColor = clWindowText;
    TFontStyles FStyle;
    TFontCharset FCharset = DEFAULT_CHARSET_VALUE;
    TFontPitch FPitch = fpDefault;
    int FPixelsPerInch = 96;
};

// The raster operation CopyRect uses.
using TCopyMode = std::int32_t;
inline constexpr TCopyMode cmBlackness = 0x00000042;
inline constexpr TCopyMode cmDstInvert = 0x00550009;
inline constexpr TCopyMode cmMergeCopy = 0x00C000CA;
inline constexpr TCopyMode cmMergePaint = 0x00BB0226;
inline constexpr TCopyMode cmNotSrcCopy = 0x00330008;
inline constexpr TCopyMode cmNotSrcErase = 0x001100A6;
inline constexpr TCopyMode cmPatCopy = 0x00F00021;
inline constexpr TCopyMode cmPatInvert = 0x005A0049;
inline constexpr TCopyMode cmPatPaint = 0x00FB0A09;
inline constexpr TCopyMode cmSrcAnd = 0x008800C6;
inline constexpr TCopyMode cmSrcCopy = 0x00CC0020;
inline constexpr TCopyMode cmSrcErase = 0x00440328;
inline constexpr TCopyMode cmSrcInvert = 0x00660046;
inline constexpr TCopyMode cmSrcPaint = 0x00EE0086;
inline constexpr TCopyMode cmWhiteness = 0x00FF0062;

// TCanvas over an HDC. A canvas whose handle is null asks CreateHandle for
// one before drawing; the base class has none to give and raises
// EInvalidOperation.
class TCanvas : public TPersistent {
    RTL_DECLARE_CLASS(TCanvas)
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The device context, created through CreateHandle when there is none.
    HDC Handle();
    // Hands the canvas an existing device context (not owned); null detaches.
    void SetHandle(HDC value);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TBrush* Brush() { return FBrush.get(); }
    void SetBrush(TBrush* value) { FBrush->Assign(value); }
    TPen* Pen() { return FPen.get(); }
    void SetPen(TPen* value) { FPen->Assign(value); }
    TFont* Font() { return FFont.get(); }
    void SetFont(TFont* value) { FFont->Assign(value); }

    TCopyMode CopyMode() const { return FCopyMode; }
    void SetCopyMode(TCopyMode value) { FCopyMode = value; }

    // Fills with the brush (nothing when its style is bsClear).
    void FillRect(const TRect& rect);
    // A one-pixel frame of the rectangle in the brush colour.
    void FrameRect(const TRect& rect);
    // Outline with the pen, interior with the brush.
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    void MoveTo(int x, int y);
    // A line from the pen position to (x, y), excluding the end point.
    void LineTo(int x, int y);
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint value) { FPenPos = value; }

    // Draws `graphic` at its natural size with its top-left corner at (x, y).
    void Draw(int x, int y, TGraphic* graphic);
    void Draw(int x, int y, TGraphic* graphic, std::uint8_t opacity);
    // Draws `graphic` scaled into `rect`.
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Stretches `source` of `canvas` onto `dest` of this canvas with CopyMode.
    void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);

    // The colour of a pixel (-1, the value of CLR_INVALID, outside the
    // surface); setting one draws it in that colour.
    TColor Pixels(int x, int y);
    void SetPixels(int x, int y, TColor color);

    // The bounds drawing is clipped to (the surface's extent for a memory DC).
    TRect ClipRect();

    // Lock serialises drawing from several callers; with one UI thread it
    // only counts.
    void Lock() { ++FLockCount; }
    void Unlock() {
        if (FLockCount > 0)
            --FLockCount;
    }
    bool TryLock() {
        Lock();
        return true;
    }
    int LockCount() const { return FLockCount; }

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TNotifyEvent& OnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }

    // Before and after every drawing operation: call OnChanging / OnChange.
    virtual void Changing();
    virtual void Changed();

protected:
    // Asked for a device context when Handle is read and there is none.
    virtual void CreateHandle();
    // Makes sure the handle exists and the current brush, pen and font are
    // selected into it.
    void RequireHandle();

    HDC FHandle = nullptr;

private:
    void selectObjects();
    void deselectObjects();
    void penChanged();
    void fontChanged();
    void brushChanged();

    std::unique_ptr<TBrush> FBrush;
    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TFont> FFont;
    TCopyMode FCopyMode = cmSrcCopy;
    TPoint FPenPos;
    int FLockCount = 0;
    HGDIOBJ FOldBrush = nullptr;
    HGDIOBJ FOldPen = nullptr;
    HGDIOBJ FOldFont = nullptr;
    HPEN FPenHandle = nullptr;
    HFONT FFontHandle = nullptr;
    bool FObjectsSelected = false;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
};
