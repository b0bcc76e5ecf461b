// TCanvas and its brush, pen and font: the GDI objects are made from the
// values on demand, selected before each drawing call, and released on change.
#include "graphics/Canvas.h"

#include <cstring>

#include "base/rtl/Exceptions.h"
#include "graphics/Graphic.h"

namespace {
constexpr const char* noCanvasHandle = "キャンバスは描画を許可していません";

// The table is indexed by the enum value, so its order must match TPenStyle. For example psClear
// is 5 and gives PS_NULL. A style added to the enum needs an entry at the same position, since
// nothing checks the range.
UINT penStyleCode(TPenStyle style) {
    static constexpr UINT codes[] = {PS_SOLID,      PS_DASH, PS_DOT,        PS_DASHDOT,
                                     PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    return codes[style];
}

// Works like penStyleCode: entry n belongs to the TPenMode with value n, so pmCopy (4) gives
// R2_COPYPEN. The result is what selectObjects hands to SetROP2.
int penModeRop2(TPenMode mode) {
    static constexpr int codes[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                                    R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                    R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                                    R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
    return codes[mode];
}
} // namespace

RTL_IMPLEMENT_CLASS(TGraphicsObject, TPersistent)
RTL_IMPLEMENT_CLASS(TBrush, TGraphicsObject)
RTL_IMPLEMENT_CLASS(TPen, TGraphicsObject)
RTL_IMPLEMENT_CLASS(TFont, TGraphicsObject)
RTL_IMPLEMENT_CLASS(TCanvas, TPersistent)

void TGraphicsObject::Changed() {
    if (FOnChange)
        FOnChange(this);
}

// --- TBrush ---

TBrush::~TBrush() {
    releaseHandle();
}

// Copies the values but not the GDI handle, so two brushes never share one. Changed runs once
// after both fields are set, and a source of another class is left to the base class.
void TBrush::Assign(TPersistent* source) {
    if (auto* brush = dynamic_cast<TBrush*>(source)) {
        FColor = brush->FColor;
        FStyle = brush->FStyle;
        Changed();
        return;
    }
    TGraphicsObject::Assign(source);
}

// Setting a colour turns a clear brush into a solid one. That is why an equal colour is ignored
// only when the style is not bsClear: white set on a clear white brush still has to make it solid.
void TBrush::SetColor(TColor value) {
    if (value == FColor && FStyle != bsClear)
        return;
    FColor = value;
    if (FStyle == bsClear)
        FStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
    if (value == FStyle)
        return;
    FStyle = value;
    Changed();
}

void TBrush::Changed() {
    TGraphicsObject::Changed();
    releaseHandle();
}

// The handle is cached until Changed frees it, so callers must not delete it or keep it across a
// change of the brush. Any style but bsClear yields a solid brush.
HBRUSH TBrush::Handle() {
    if (FHandle == nullptr) {
        LOGBRUSH lb{};
        lb.lbStyle = FStyle == bsClear ? BS_NULL : BS_SOLID;
        lb.lbColor = static_cast<COLORREF>(ColorToRGB(FColor));
        FHandle = CreateBrushIndirect(&lb);
        if (FHandle == nullptr)
            throw EOutOfResources(rtlmsg::OutOfResources);
    }
    return FHandle;
}

void TBrush::releaseHandle() {
    if (FHandle)
        DeleteObject(FHandle);
    FHandle = nullptr;
}

// --- TPen ---

void TPen::Assign(TPersistent* source) {
    if (auto* pen = dynamic_cast<TPen*>(source)) {
        FColor = pen->FColor;
        FWidth = pen->FWidth;
        FStyle = pen->FStyle;
        FMode = pen->FMode;
        Changed();
        return;
    }
    TGraphicsObject::Assign(source);
}

void TPen::SetColor(TColor value) {
    if (value == FColor)
        return;
    FColor = value;
    Changed();
}
// A negative width is ignored, so the old width stays and no change is reported.
void TPen::SetWidth(int value) {
    if (value < 0 || value == FWidth)
        return;
    FWidth = value;
    Changed();
}
void TPen::SetStyle(TPenStyle value) {
    if (value == FStyle)
        return;
    FStyle = value;
    Changed();
}
void TPen::SetMode(TPenMode value) {
    if (value == FMode)
        return;
    FMode = value;
    Changed();
}

// --- TFont ---

void TFont::Assign(TPersistent* source) {
    if (auto* font = dynamic_cast<TFont*>(source)) {
        FName = font->FName;
        FHeight = font->FHeight;
        FColor = font->FColor;
        FStyle = font->FStyle;
        FCharset = font->FCharset;
        FPitch = font->FPitch;
        Changed();
        return;
    }
    TGraphicsObject::Assign(source);
}

// An empty name is ignored, which keeps the last usable face name.
void TFont::SetName(const std::string& value) {
    if (value.empty() || value == FName)
        return;
    FName = value;
    Changed();
}
void TFont::SetHeight(int value) {
    if (value == FHeight)
        return;
    FHeight = value;
    Changed();
}
// With the defaults, MulDiv(-11, 72, 96) is -8.25 rounded to -8, so the size reads as 8 points.
int TFont::Size() const {
    return -MulDiv(FHeight, 72, FPixelsPerInch);
}
// The height is stored negative, as a character height. 10 points at 96 pixels per inch give
// 13.33, hence a height of -13, and Size() turns that back into 10.
void TFont::SetSize(int value) {
    SetHeight(-MulDiv(value, FPixelsPerInch, 72));
}
void TFont::SetColor(TColor value) {
    if (value == FColor)
        return;
    FColor = value;
    Changed();
}
void TFont::SetStyle(TFontStyles value) {
    if (value == FStyle)
        return;
    FStyle = value;
    Changed();
}
void TFont::SetCharset(TFontCharset value) {
    if (value == FCharset)
        return;
    FCharset = value;
    Changed();
}
void TFont::SetPitch(TFontPitch value) {
    if (value == FPitch)
        return;
    FPitch = value;
    Changed();
}

// --- TCanvas ---

TCanvas::TCanvas()
    : FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()),
      FFont(std::make_unique<TFont>()) {
    // The canvas learns of changes through these handlers. Replacing one on the canvas's brush,
    // pen or font would leave the old object selected and its cached handle in use.
    FBrush->SetOnChange([this](TObject*) { brushChanged(); });
    FPen->SetOnChange([this](TObject*) { penChanged(); });
    FFont->SetOnChange([this](TObject*) { fontChanged(); });
}

// The original objects go back into the DC first, because GDI objects should not be deleted while
// selected. The brush handle is freed later by TBrush's own destructor, and the DC itself is not
// released here.
TCanvas::~TCanvas() {
    deselectObjects();
    if (FPenHandle)
        DeleteObject(FPenHandle);
    if (FFontHandle)
        DeleteObject(FFontHandle);
}

HDC TCanvas::Handle() {
    if (FHandle == nullptr)
        CreateHandle();
    if (FHandle == nullptr)
        throw EInvalidOperation(noCanvasHandle);
    return FHandle;
}

// The old DC gets its original objects back before its handle is overwritten. The cached pen and
// font stay alive and are selected into the new DC at the next drawing call, while the pen
// position starts again at (0, 0).
void TCanvas::SetHandle(HDC value) {
    if (value == FHandle)
        return;
    deselectObjects();
    FHandle = value;
    FPenPos = TPoint{};
}

void TCanvas::CreateHandle() {}

// Every drawing method calls this before touching FHandle. Handle() raises when no DC can be had,
// and the selection is redone only after a change or a new DC.
void TCanvas::RequireHandle() {
    Handle();
    if (!FObjectsSelected)
        selectObjects();
}

void TCanvas::selectObjects() {
    HDC dc = FHandle;
    HGDIOBJ old = SelectObject(dc, FBrush->Handle());
    // Only the first object replaced is the DC's own. After a brush change SelectObject returns
    // the stock brush that brushChanged put there, and that must not overwrite the one to restore.
    // The pen and font follow the same rule.
    if (FOldBrush == nullptr)
        FOldBrush = old;
    if (FPenHandle == nullptr) {
        FPenHandle = CreatePen(static_cast<int>(penStyleCode(FPen->Style())), FPen->Width(),
                               static_cast<COLORREF>(ColorToRGB(FPen->Color())));
        if (FPenHandle == nullptr)
            throw EOutOfResources(rtlmsg::OutOfResources);
    }
    old = SelectObject(dc, FPenHandle);
    if (FOldPen == nullptr)
        FOldPen = old;
    if (FFontHandle == nullptr) {
        LOGFONT lf{};
        lf.lfHeight = FFont->Height();
        lf.lfWeight = FFont->Style().Contains(fsBold) ? 700 : 400;
        lf.lfItalic = FFont->Style().Contains(fsItalic);
        lf.lfUnderline = FFont->Style().Contains(fsUnderline);
        lf.lfStrikeOut = FFont->Style().Contains(fsStrikeOut);
        lf.lfCharSet = FFont->Charset();
        lf.lfPitchAndFamily = static_cast<BYTE>(FFont->Pitch());
        // The structure was zeroed, so copying at most LF_FACESIZE - 1 characters leaves the
        // terminator in place for a long name.
        std::strncpy(lf.lfFaceName, FFont->Name().c_str(), LF_FACESIZE - 1);
        FFontHandle = CreateFontIndirect(&lf);
    }
    // Unlike the brush and pen, a font that cannot be made raises nothing: the DC keeps the font
    // it has, and creation is tried again at the next selection.
    if (FFontHandle) {
        old = SelectObject(dc, FFontHandle);
        if (FOldFont == nullptr)
            FOldFont = old;
    }
    // Mode and colours are DC state rather than part of a selected object, so they are set again
    // on each selection. This is how a change of the font colour or pen mode reaches the DC.
    SetROP2(dc, penModeRop2(FPen->Mode()));
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(FFont->Color())));
    SetBkColor(dc, static_cast<COLORREF>(ColorToRGB(FBrush->Color())));
    SetBkMode(dc, FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE);
    FObjectsSelected = true;
}

void TCanvas::deselectObjects() {
    if (FHandle != nullptr) {
        if (FOldBrush)
            SelectObject(FHandle, FOldBrush);
        if (FOldPen)
            SelectObject(FHandle, FOldPen);
        if (FOldFont)
            SelectObject(FHandle, FOldFont);
    }
    // Forgetting the old objects lets the next selectObjects record those of whichever DC is
    // attached then.
    FOldBrush = FOldPen = FOldFont = nullptr;
    FObjectsSelected = false;
}

void TCanvas::brushChanged() {
    // The brush frees its handle right after this: take it out of the DC first.
    if (FHandle && FObjectsSelected)
        SelectObject(FHandle, GetStockObject(NULL_BRUSH));
    // Makes the next RequireHandle fetch a new brush handle and select it.
    FObjectsSelected = false;
}

// The stock pen takes the place of the current one so that the latter is no longer selected when
// it is deleted. A null FPenHandle makes selectObjects create a pen from the new values.
void TCanvas::penChanged() {
    if (FHandle && FObjectsSelected)
        SelectObject(FHandle, GetStockObject(BLACK_PEN));
    if (FPenHandle)
        DeleteObject(FPenHandle);
    FPenHandle = nullptr;
    FObjectsSelected = false;
}

// Follows the same order as penChanged: stock font in, old font deleted, cache cleared.
void TCanvas::fontChanged() {
    if (FHandle && FObjectsSelected)
        SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
    if (FFontHandle)
        DeleteObject(FFontHandle);
    FFontHandle = nullptr;
    FObjectsSelected = false;
}

void TCanvas::FillRect(const TRect& rect) {
    Changing();
    RequireHandle();
    ::FillRect(FHandle, &rect, FBrush->Handle());
    Changed();
}

void TCanvas::FrameRect(const TRect& rect) {
    Changing();
    RequireHandle();
    ::FrameRect(FHandle, &rect, FBrush->Handle());
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    Changing();
    RequireHandle();
    ::Rectangle(FHandle, x1, y1, x2, y2);
    Changed();
}

// Nothing is drawn, so neither Changing nor Changed is called.
void TCanvas::MoveTo(int x, int y) {
    RequireHandle();
    MoveToEx(FHandle, x, y, nullptr);
    FPenPos = TPoint{x, y};
}

void TCanvas::LineTo(int x, int y) {
    Changing();
    RequireHandle();
    // SetPenPos changes just FPenPos, so the DC's position is brought in line before each line.
    MoveToEx(FHandle, FPenPos.X, FPenPos.Y, nullptr);
    ::LineTo(FHandle, x, y);
    FPenPos = TPoint{x, y};
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty())
        return;
    Changing();
    RequireHandle();
    graphic->Draw(this, Bounds(x, y, graphic->Width(), graphic->Height()));
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic, std::uint8_t opacity) {
    if (graphic == nullptr || graphic->Empty())
        return;
    Changing();
    RequireHandle();
    graphic->DrawWithOpacity(this, Bounds(x, y, graphic->Width(), graphic->Height()), opacity);
    Changed();
}

// The graphic is scaled to the rectangle given. Unlike Draw, this does not ask whether the graphic
// is empty but leaves that to its Draw method.
void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr)
        return;
    Changing();
    RequireHandle();
    graphic->Draw(this, rect);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
    Changing();
    RequireHandle();
    // The source needs a DC too, and its own RequireHandle may create one or raise. The canvas
    // passed must not be null.
    canvas->RequireHandle();
    StretchBlt(FHandle, dest.Left, dest.Top, dest.Width(), dest.Height(), canvas->FHandle,
               source.Left, source.Top, source.Width(), source.Height(),
               static_cast<DWORD>(FCopyMode));
    Changed();
}

TColor TCanvas::Pixels(int x, int y) {
    RequireHandle();
    return static_cast<TColor>(GetPixel(FHandle, x, y));
}

void TCanvas::SetPixels(int x, int y, TColor color) {
    Changing();
    RequireHandle();
    SetPixel(FHandle, x, y, static_cast<COLORREF>(ColorToRGB(color)));
    Changed();
}

TRect TCanvas::ClipRect() {
    RequireHandle();
    TRect r;
    GetClipBox(FHandle, &r);
    return r;
}

void TCanvas::Changing() {
    if (FOnChanging)
        FOnChanging(this);
}

void TCanvas::Changed() {
    if (FOnChange)
        FOnChange(this);
}
