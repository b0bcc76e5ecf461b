// Panels, the image control (destination rectangle, painting order, the
// steps after a picture change, progress) and timers.
#include "ui/forms/ExtCtrls.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "ui/forms/BackingStore.h"
#include "ui/forms/ControlBridge.h"
#include "ui/forms/Forms.h"

// ---- TPanel ---------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TPanel, TCustomControl)

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
}

// Both bevel setters merely store the value and ask for a repaint; the new frame width is worked
// out in Paint.
void TPanel::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut value) {
    FBevelInner = value;
    Invalidate();
}

void TPanel::SetShowCaption(bool value) {
    FShowCaption = value;
    Invalidate();
}

namespace {
// A one-pixel (scaled) bevel: light top and left, dark bottom and right.
void drawBevel(TCanvas* c, TRect& r, TBevelCut cut, int width) {
    // bvNone leaves r as it was, while bvSpace draws nothing but still takes its width off r
    // below.
    if (cut == bvNone)
        return;
    if (cut != bvSpace) {
        // A lowered bevel is the raised one with the two colours swapped.
        const TColor light = cut == bvRaised ? clBtnHighlight : clBtnShadow;
        const TColor dark = cut == bvRaised ? clBtnShadow : clBtnHighlight;
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(light);
        c->FillRect(Rect(r.Left, r.Top, r.Right, r.Top + width));
        c->FillRect(Rect(r.Left, r.Top, r.Left + width, r.Bottom));
        // The dark edges are filled last, so they own the bottom-left and top-right corner pixels
        // that both colours cover.
        c->Brush()->SetColor(dark);
        c->FillRect(Rect(r.Left, r.Bottom - width, r.Right, r.Bottom));
        c->FillRect(Rect(r.Right - width, r.Top, r.Right, r.Bottom));
    }
    // The caller's rectangle shrinks, so the next bevel or fill lands inside this one: 0,0,185,41
    // with width 1 becomes 1,1,184,40.
    r = Rect(r.Left + width, r.Top + width, r.Right - width, r.Bottom - width);
}
} // namespace

void TPanel::Paint() {
    TCanvas* c = Canvas();
    TRect r = c->ClipRect();
    // Scale 1.25 rounds to 1 pixel and 1.5 to 2; the lower limit keeps the bevel from vanishing
    // below a scale of 0.5.
    const int px = std::max(1, static_cast<int>(std::lround(DevicePixelRatio())));
    // Outer before inner: each call narrows r, and what is left is the face filled with Color.
    drawBevel(c, r, FBevelOuter, px);
    drawBevel(c, r, FBevelInner, px);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
    if (FShowCaption && !Caption().empty()) {
        // Text goes into the backing pixels too, so they stay what is shown.
        GdiFlush();
        if (HBITMAP bmp = BackingBitmap()) {
            DIBSECTION ds{};
            // The bits pointer is null unless the bitmap is a DIB section, and without it there is
            // no memory to draw into.
            if (GetObject(bmp, sizeof ds, &ds) && ds.dsBm.bmBits) {
                // QImage wraps these bits without copying them, so the painter writes straight
                // into the backing bitmap, which must outlive img. The height may carry a sign,
                // but QImage needs a positive one.
                QImage img(static_cast<uchar*>(ds.dsBm.bmBits), ds.dsBm.bmWidth,
                           std::abs(ds.dsBm.bmHeight), ds.dsBm.bmWidthBytes, QImage::Format_RGB32);
                // Set before the painter is opened, so that the text rectangle below can be given
                // in logical client units.
                img.setDevicePixelRatio(DevicePixelRatio());
                QPainter p(&img);
                p.setFont(Widget()->font());
                const TColor fc = ColorToRGB(Font()->Color());
                p.setPen(QColor(ColorRed(fc), ColorGreen(fc), ColorBlue(fc)));
                p.drawText(QRect(0, 0, ClientWidth(), ClientHeight()), Qt::AlignCenter,
                           QString::fromStdString(Caption()));
            }
        }
    }
}

// ---- TImage ---------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TImage, TGraphicControl)

namespace {
// Walks from the object's own class up through its parents, comparing names. The object must not
// be null.
bool inheritsFromNamed(const TObject* object, const char* className) {
    for (const TClass* c = object->ClassType(); c; c = c->ClassParent()) {
        if (std::string_view(c->ClassName()) == className)
            return true;
    }
    return false;
}
} // namespace

TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
    SetBounds(0, 0, 105, 105);
    connectPicture();
}

TImage::~TImage() {
    // FPicture is destroyed after this body, and after FOnProgress, which is declared later. A
    // notification raised during that time would reach a partly destroyed control.
    FPicture->SetOnChange(nullptr);
    FPicture->SetOnProgress(nullptr);
}

void TImage::connectPicture() {
    FPicture->SetOnChange([this](TObject* sender) { PictureChanged(sender); });
    FPicture->SetOnProgress([this](TObject* sender, TProgressStage stage, std::uint8_t percent,
                                   bool redrawNow, const TRect& r, const std::string& msg) {
        Progress(sender, stage, percent, redrawNow, r, msg);
    });
}

void TImage::TakePicture(std::unique_ptr<TPicture> picture) {
    if (!picture)
        return;
    FPicture->SetOnChange(nullptr);
    FPicture->SetOnProgress(nullptr);
    FPicture = std::move(picture);
    connectPicture();
    PictureChanged(FPicture.get());
}

// Like the next three setters, this ignores an unchanged value and otherwise runs the same steps
// as a new picture, since each of these options can affect the opaque state.
void TImage::SetStretch(bool value) {
    if (value == FStretch)
        return;
    FStretch = value;
    PictureChanged(this);
}

void TImage::SetCenter(bool value) {
    if (value == FCenter)
        return;
    FCenter = value;
    PictureChanged(this);
}

void TImage::SetProportional(bool value) {
    if (value == FProportional)
        return;
    FProportional = value;
    PictureChanged(this);
}

void TImage::SetTransparent(bool value) {
    if (value == FTransparent)
        return;
    FTransparent = value;
    PictureChanged(this);
}

void TImage::SetAutoSize(bool value) {
    // There is no check for an unchanged value, so setting true again refits the control. Setting
    // false keeps the current size.
    FAutoSize = value;
    if (value)
        PictureChanged(this);
}

TRect TImage::DestRect() const {
    // The client area in device pixels: one image pixel per screen pixel.
    const double dpr = DevicePixelRatio();
    // Rounded up so that a partly covered last pixel counts: 105 units at scale 1.25 give 131.25,
    // hence 132.
    const int cw = static_cast<int>(std::ceil(ClientWidth() * dpr));
    const int ch = static_cast<int>(std::ceil(ClientHeight() * dpr));
    int w = FPicture->Width();
    int h = FPicture->Height();
    // Proportional alone can shrink a picture that is too large but leaves a small one at its own
    // size; together with Stretch it enlarges too.
    if (FStretch || (FProportional && (w > cw || h > ch))) {
        // The smaller ratio wins: a 200x200 picture in a 100x50 client area has ratios 0.5 and
        // 0.25, so it becomes 50x50, and Center then puts it at left 25, top 0. The size test also
        // prevents a division by zero.
        if (FProportional && w > 0 && h > 0) {
            // Fit inside, keeping the aspect ratio.
            const double scale = std::min(static_cast<double>(cw) / w, static_cast<double>(ch) / h);
            w = static_cast<int>(std::lround(w * scale));
            h = static_cast<int>(std::lround(h * scale));
        } else {
            w = cw;
            h = ch;
        }
    }
    int left = 0;
    int top = 0;
    if (FCenter) {
        // A picture larger than the client area gets a negative offset, which shows its middle:
        // width 300 in 100 starts at -100.
        left = (cw - w) / 2;
        top = (ch - h) / 2;
    }
    return Rect(left, top, left + w, top + h);
}

void TImage::updateOpaque() {
    TGraphic* g = FPicture->Graphic();
    if (!g) {
        FOpaque = false;
        return;
    }
    const double dpr = DevicePixelRatio();
    const int cw = static_cast<int>(std::ceil(ClientWidth() * dpr));
    const int ch = static_cast<int>(std::ceil(ClientHeight() * dpr));
    const TRect d = DestRect();
    // The picture must cover the whole client area without transparency. The client size is
    // rounded as in DestRect, so a plain stretched picture matches it exactly.
    FOpaque = !g->Transparent() && d.Left <= 0 && d.Top <= 0 && d.Right >= cw && d.Bottom >= ch;
}

// Returns true when a palette was realised, which tells PictureChanged that an immediate update
// may be needed.
bool TImage::realisePalette() {
    TGraphic* g = FPicture->Graphic();
    if (!g || !g->PaletteModified())
        return false;
    HPALETTE palette = g->Palette();
    if (!palette) {
        g->SetPaletteModified(false);
        return false;
    }
    QWidget* window = Widget() ? Widget()->window() : nullptr;
    // The modified flag stays set here, so a later picture change tries again once the window is
    // active.
    if (!window || !window->isActiveWindow())
        return false;
    // What the window's new-palette answer does: realise the palette in the
    // surface the image paints on.
    HDC dc = Canvas()->Handle();
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    if (old)
        SelectPalette(dc, old, TRUE);
    g->SetPaletteModified(false);
    return true;
}

void TImage::PictureChanged(TObject* sender) {
    TGraphic* g = FPicture->Graphic();
    // An empty picture has no size to adopt, so the control keeps its bounds.
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0) {
        const double dpr = DevicePixelRatio();
        // Bounds are logical units, rounded up so the picture is not cut off: 101 pixels at scale
        // 2 need 51 units.
        SetBounds(Left(), Top(), static_cast<int>(std::ceil(FPicture->Width() / dpr)),
                  static_cast<int>(std::ceil(FPicture->Height() / dpr)));
    }
    if (g) {
        // Metafiles and icons keep their own transparency.
        if (!inheritsFromNamed(g, "TMetafile") && !inheritsFromNamed(g, "TIcon"))
            g->SetTransparent(FTransparent);
        updateOpaque();
        if (realisePalette() && FDrawing)
            Update();
    } else {
        FOpaque = false;
    }
    // Drawing can itself raise a change; invalidating then would request another paint from inside
    // each paint.
    if (!FDrawing)
        Invalidate();
}

void TImage::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                      bool redrawNow, const TRect& r, const std::string& msg) {
    if (FIncrementalDisplay && redrawNow && !FDrawing)
        Repaint();
    if (FOnProgress)
        FOnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TImage::Resize() {
    // Whether the picture covers the control depends on the client size.
    updateOpaque();
    TGraphicControl::Resize();
}

void TImage::Paint() {
    TCanvas* c = Canvas();
    updateOpaque();
    if (!FOpaque) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(ParentBackgroundColor());
        c->FillRect(c->ClipRect());
    }
    TGraphic* g = FPicture->Graphic();
    if (!g)
        return;
    // The earlier value is restored rather than false, so a nested paint does not clear the flag
    // for the outer one. The catch block does the same when drawing throws.
    const bool saved = FDrawing;
    FDrawing = true;
    try {
        c->StretchDraw(DestRect(), g);
    } catch (...) {
        FDrawing = saved;
        throw;
    }
    FDrawing = saved;
}

// ---- TTimer ---------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TTimer, TComponent)

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

// Defined here, where QTimer is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
    FEnabled = value;
    updateTimer();
}

void TTimer::SetInterval(unsigned value) {
    FInterval = value;
    updateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    // A new timer is already enabled with an interval of 1000 ms, so setting the handler is enough
    // to start it.
    FOnTimer = std::move(handler);
    updateTimer();
}

void TTimer::updateTimer() {
    // Stopping first means that setting any of the three properties restarts the current interval
    // from zero.
    if (FTimer)
        FTimer->stop();
    // An interval of 0 switches the timer off; passed to QTimer it would fire on every pass of the
    // event loop.
    if (!FEnabled || FInterval == 0 || !FOnTimer)
        return;
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        // The lambda captures this; FTimer is owned by this object, so the connection ends with
        // it.
        QObject::connect(FTimer.get(), &QTimer::timeout, [this]() { Timer(); });
    }
    // QTimer takes an int, so larger values are capped: 3000000000 becomes 2147483647 instead of
    // turning negative.
    FTimer->start(static_cast<int>(std::min<unsigned>(FInterval, 0x7FFFFFFF)));
}

void TTimer::Timer() {
    if (!FOnTimer)
        return;
    // The call comes from a Qt signal, and an exception must not unwind through Qt.
    try {
        FOnTimer(this);
    } catch (...) {
        Application->HandleException(this);
    }
}
