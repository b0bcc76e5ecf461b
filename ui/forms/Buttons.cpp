// Speed buttons over Qt's tool buttons: flat look, caption, optional glyph.
#include "ui/forms/Buttons.h"

#include <QToolButton>
#include <cmath>

#include "graphics/Bitmap.h"
#include "ui/forms/BackingStore.h"
#include "ui/forms/ControlBridge.h"
#include "ui/forms/Forms.h"

RTL_IMPLEMENT_CLASS(TSpeedButton, TGraphicControl)

TSpeedButton::TSpeedButton(TComponent* owner)
    : TGraphicControl(owner, new BridgedWidget<QToolButton>(this)) {
    SetBounds(0, 0, 23, 22);
    button()->setFocusPolicy(Qt::NoFocus); // speed buttons never take the focus
    button()->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // This signal is the only source of clicks here, as ClickOnRelease returns false; without it
    // the button would press but do nothing.
    QObject::connect(button(), &QToolButton::clicked, [this]() { Click(); });
}

TSpeedButton::~TSpeedButton() = default;

QToolButton* TSpeedButton::button() const {
    // The cast holds because the constructor gave the base a widget derived from QToolButton.
    return static_cast<QToolButton*>(Widget());
}

void TSpeedButton::SetFlat(bool value) {
    FFlat = value;
    // Auto-raise makes Qt draw the button's frame only while the mouse is over it.
    button()->setAutoRaise(value);
}

bool TSpeedButton::Down() const {
    return button()->isDown();
}

void TSpeedButton::CaptionChanged() {
    button()->setText(QString::fromStdString(Caption()));
}

// A null or empty bitmap removes the glyph and returns the button to text only. Otherwise the
// pixels are copied, so the caller keeps its bitmap and may change or free it afterwards.
void TSpeedButton::SetGlyph(TBitmap* value) {
    if (!value || value->Empty()) {
        FGlyph.reset();
        button()->setIcon(QIcon());
        button()->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return;
    }
    if (!FGlyph)
        FGlyph = std::make_unique<TBitmap>();
    FGlyph->Assign(value);
    // The glyph's pixels through the canvas, then handed to Qt as an icon.
    BackingStore surface;
    surface.Resize(FGlyph->Width(), FGlyph->Height());
    surface.Canvas().Draw(0, 0, FGlyph.get());
    // GDI may still hold batched drawing; it has to reach the DIB before the pixels are read
    // directly.
    GdiFlush();
    // Image shares the memory of the local surface, which is freed on return, hence the deep copy.
    button()->setIcon(QIcon(QPixmap::fromImage(surface.Image().copy())));
    button()->setIconSize(QSize(FGlyph->Width(), FGlyph->Height()));
    button()->setToolButtonStyle(Caption().empty() ? Qt::ToolButtonIconOnly
                                                   : Qt::ToolButtonTextBesideIcon);
}
