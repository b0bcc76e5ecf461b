// Components, controls and windowed controls: ownership, geometry and
// alignment over Qt widgets, and painting into the backing DIB.
#include "ui/forms/Controls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/forms/BackingStore.h"
#include "ui/forms/ControlBridge.h"
#include "ui/forms/Forms.h"
#include "ui/forms/InputMessages.h"

// ---- TComponent -----------------------------------------------------------

RTL_IMPLEMENT_CLASS(TComponent, TPersistent)

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    // Only the pointer is stored here. The object is still under construction, so the owner must
    // not call into it yet.
    if (FOwner)
        FOwner->insertComponent(this);
}

// Owned components go first, while this object is still in its owner's list. When the owner itself
// is doing the freeing, it has already cleared FOwner and the second step is skipped.
TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner)
        FOwner->removeComponent(this);
}

void TComponent::DestroyComponents() {
    // The newest first, as they were created on top of the older ones.
    while (!FComponents.empty()) {
        // The entry leaves the list and loses its owner before the delete, so its destructor does
        // not call back into removeComponent. The list is read afresh on each round, so a
        // component whose destructor frees a sibling does no harm: the sibling takes itself out
        // through its own FOwner.
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        c->FOwner = nullptr;
        delete c;
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Looks at directly owned components in order of creation and compares names case-sensitively.
    // With duplicate names the oldest one is returned.
    for (TComponent* c : FComponents) {
        if (c->FName == name)
            return c;
    }
    return nullptr;
}

void TComponent::insertComponent(TComponent* component) {
    FComponents.push_back(component);
}

void TComponent::removeComponent(TComponent* component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end())
        FComponents.erase(it);
}

// ---- TControl -------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TControl, TComponent)

namespace {

QWidget* makePlainWidget(TControl* control) {
    auto* w = new BridgedWidget<QWidget>(control);
    return w;
}

// For a button outside these three, such as a side button, `out` is left unset and the result is
// false. Callers must test the result before reading it.
bool mouseButtonFrom(Qt::MouseButton b, TMouseButton& out) {
    switch (b) {
    case Qt::LeftButton:
        out = mbLeft;
        return true;
    case Qt::RightButton:
        out = mbRight;
        return true;
    case Qt::MiddleButton:
        out = mbMiddle;
        return true;
    default:
        return false;
    }
}

// The text an exception shows, to recognise the same failure of a later paint.
std::string failureKey(std::exception_ptr error) {
    // The type behind an exception_ptr can be found only by throwing it again. Exceptions that fit
    // neither typed handler share the key "?", so two different ones in a row count as the same
    // failure.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + "\n" + ExceptionDisplayText(e);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

} // namespace

TControl::TControl(TComponent* owner) : TControl(owner, nullptr) {}

// Without a widget from the caller a plain bridged one is made. It receives `this` before the
// control is complete, which works because the link merely stores the pointer.
TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), FWidget(widget ? widget : makePlainWidget(this)),
      FFont(std::make_unique<TFont>()) {
    // The control deletes its widget in its destructor, so closing a window must not make Qt
    // delete it as well.
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    FFont->SetOnChange([this](TObject*) { applyFont(); });
}

// The parent forgets the control first and realigns the others without it. The link is then
// cleared so that events sent while the widget is torn down find no control. FWidget is a
// QPointer, so a widget Qt has already deleted reads as null and the delete does nothing.
TControl::~TControl() {
    if (FParent)
        FParent->removeControl(this);
    FParent = nullptr;
    if (auto* link = dynamic_cast<ControlLink*>(FWidget.data()))
        link->control = nullptr;
    delete FWidget.data();
}

void TControl::SetParent(TWinControl* value) {
    if (value == FParent)
        return;
    if (FParent)
        FParent->removeControl(this);
    FParent = value;
    if (!FWidget)
        return;
    // Qt's setParent hides the widget and resets its window flags. The geometry is therefore saved
    // and put back, and visibility is applied again below from FVisible.
    const QRect geometry = FWidget->geometry();
    FWidget->setParent(value ? value->Widget() : nullptr);
    FWidget->setGeometry(geometry);
    // The WS_CHILD bit of the stored style has to follow the widget: set when it sits inside a
    // parent, cleared when it has become a window of its own.
    if (auto* self = dynamic_cast<TWinControl*>(this); self && self->Handle()) {
        const LONG style = WindowLongValue(self->Handle(), GWL_STYLE);
        StoreWindowLongValue(self->Handle(), GWL_STYLE,
                             FWidget->isWindow() ? style & ~WS_CHILD : style | WS_CHILD);
    }
    // The control must be in the parent's list before Realign, or the layout would pass it over.
    // With a null parent the widget stays hidden, but FVisible keeps its value and takes effect at
    // the next parent.
    if (value) {
        value->insertControl(this);
        FWidget->setVisible(FVisible);
        value->Realign();
    }
}

int TControl::Left() const {
    return FWidget ? FWidget->x() : 0;
}
int TControl::Top() const {
    return FWidget ? FWidget->y() : 0;
}

// For a window this is the outer width, frame included, to match SetBounds; ClientWidth gives the
// inner width. For a child widget the two are equal.
int TControl::Width() const {
    if (!FWidget)
        return 0;
    return FWidget->isWindow() ? FWidget->frameGeometry().width() : FWidget->width();
}

int TControl::Height() const {
    if (!FWidget)
        return 0;
    return FWidget->isWindow() ? FWidget->frameGeometry().height() : FWidget->height();
}

// The single setters read the other three values back and go through the virtual SetBounds, so an
// override of it sees these changes too.
void TControl::SetLeft(int value) {
    SetBounds(value, Top(), Width(), Height());
}
void TControl::SetTop(int value) {
    SetBounds(Left(), value, Width(), Height());
}
void TControl::SetWidth(int value) {
    SetBounds(Left(), Top(), value, Height());
}
void TControl::SetHeight(int value) {
    SetBounds(Left(), Top(), Width(), value);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (!FWidget)
        return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (FWidget->isWindow()) {
        // Left/Top place the outer frame; the size is the frame's, of which
        // the client gets what the frame leaves.
        const QRect frame = FWidget->frameGeometry();
        // The frame's share is the outer size minus the inner one. With a frame 416 wide around a
        // client of 400, extraW is 16, and a requested width of 500 resizes the client to 484. A
        // request smaller than the frame ends at 0.
        const int extraW = frame.width() - FWidget->width();
        const int extraH = frame.height() - FWidget->height();
        FWidget->move(left, top);
        FWidget->resize(std::max(width - extraW, 0), std::max(height - extraH, 0));
    } else {
        FWidget->setGeometry(left, top, width, height);
    }
    // An aligned control does not keep arbitrary bounds: the parent lays it out again at once. For
    // alTop the new height survives, while left, top and width are overwritten.
    if (FParent && FAlign != alNone)
        FParent->Realign();
}

TRect TControl::BoundsRect() const {
    return Bounds(Left(), Top(), Width(), Height());
}

int TControl::ClientWidth() const {
    return FWidget ? FWidget->width() : 0;
}
int TControl::ClientHeight() const {
    return FWidget ? FWidget->height() : 0;
}

void TControl::SetClientWidth(int value) {
    if (FWidget)
        FWidget->resize(std::max(value, 0), FWidget->height());
}

void TControl::SetClientHeight(int value) {
    if (FWidget)
        FWidget->resize(FWidget->width(), std::max(value, 0));
}

TRect TControl::ClientRect() const {
    return Rect(0, 0, ClientWidth(), ClientHeight());
}

TPoint TControl::ClientToScreen(TPoint p) const {
    if (!FWidget)
        return p;
    const QPoint q = FWidget->mapToGlobal(QPoint(p.X, p.Y));
    return Point(q.x(), q.y());
}

TPoint TControl::ScreenToClient(TPoint p) const {
    if (!FWidget)
        return p;
    const QPoint q = FWidget->mapFromGlobal(QPoint(p.X, p.Y));
    return Point(q.x(), q.y());
}

void TControl::SetAlign(TAlign value) {
    if (value == FAlign)
        return;
    FAlign = value;
    if (FParent)
        FParent->Realign();
}

// FVisible records the wish even when the widget cannot be shown yet, and SetParent applies it
// later. The parent realigns because hidden controls take no space in the layout.
void TControl::SetVisible(bool value) {
    FVisible = value;
    // A control without a parent stays hidden: showing it would open a window.
    if (FWidget && (FParent || FWidget->isWindow()))
        FWidget->setVisible(value);
    if (FParent)
        FParent->Realign();
}

bool TControl::Showing() const {
    return FWidget && FWidget->isVisible();
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (FWidget)
        FWidget->setEnabled(value);
    EnabledChanged();
}

void TControl::SetCaption(const std::string& value) {
    if (value == FCaption)
        return;
    FCaption = value;
    CaptionChanged();
}

void TControl::SetColor(TColor value) {
    // Cleared before the comparison, so that setting the colour the control already has still
    // detaches it from its parent's colour.
    FParentColor = false;
    if (value == FColor)
        return;
    FColor = value;
    ColorChanged();
}

void TControl::SetParentColor(bool value) {
    FParentColor = value;
    if (value && FParent)
        FColor = FParent->Color();
    ColorChanged();
}

void TControl::SetHint(const std::string& value) {
    FHint = value;
    if (FWidget)
        FWidget->setToolTip(QString::fromStdString(value));
}

void TControl::ColorChanged() {
    applyColor();
    Invalidate();
}

void TControl::FontChanged() {}

TColor TControl::ParentBackgroundColor() const {
    return FParent ? FParent->Color() : clBtnFace;
}

void TControl::applyColor() {}

void TControl::applyFont() {
    if (!FWidget)
        return;
    QFont f(QString::fromStdString(ResolveFontFamily(FFont->Name())));
    // A negative height is the character size in pixels: -12 gives 12. A positive one is a cell
    // height, of which four fifths are taken: 15 gives 12, and 1 would round down to 0, so it is
    // raised to 1. Zero sets no size and leaves Qt's default.
    const int h = FFont->Height();
    if (h < 0)
        f.setPixelSize(-h);
    else if (h > 0)
        f.setPixelSize(std::max(1, h * 4 / 5)); // cell height without leading
    const TFontStyles st = FFont->Style();
    f.setBold(st.Contains(fsBold));
    f.setItalic(st.Contains(fsItalic));
    f.setUnderline(st.Contains(fsUnderline));
    f.setStrikeOut(st.Contains(fsStrikeOut));
    FWidget->setFont(f);
    FontChanged();
}

void TControl::Invalidate() {
    if (FWidget)
        FWidget->update();
}

void TControl::Update() {
    if (FWidget && FWidget->isVisible())
        FWidget->repaint();
}

void TControl::Repaint() {
    if (FWidget && FWidget->isVisible())
        FWidget->repaint();
}

void TControl::BringToFront() {
    if (FWidget)
        FWidget->raise();
}

void TControl::Click() {
    if (FOnClick)
        Guarded([this] { FOnClick(this); });
}

void TControl::DblClick() {
    if (FOnDblClick)
        Guarded([this] { FOnDblClick(this); });
}

void TControl::Resize() {
    if (FOnResize)
        Guarded([this] { FOnResize(this); });
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (FOnMouseDown)
        Guarded([&] { FOnMouseDown(this, button, shift, x, y); });
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (FOnMouseUp)
        Guarded([&] { FOnMouseUp(this, button, shift, x, y); });
}

// Event handlers run inside Qt's event delivery, which exceptions must not cross. They are caught
// here and shown with this control as the sender.
void TControl::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        Application->HandleException(this);
    }
}

namespace {
// A static inside a function is built at first use, so the hook can be set from another file's
// static initialiser whatever the order of initialisation.
TPresentedHook& presentedHook() {
    static TPresentedHook hook;
    return hook;
}
} // namespace

void SetPresentedHook(TPresentedHook hook) {
    presentedHook() = std::move(hook);
}

std::vector<std::function<void()>>& afterFirstPresent() {
    static std::vector<std::function<void()>> work;
    return work;
}

void RunAfterFirstPresent(std::function<void()> work) {
    afterFirstPresent().push_back(std::move(work));
}

HBITMAP TControl::BackingBitmap() const {
    return FBacking ? FBacking->Bitmap() : nullptr;
}

TColor TControl::BackingPixel(int x, int y) const {
    if (!FBacking)
        return clNone;
    const COLORREF c = FBacking->Pixel(x, y);
    return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
}

double TControl::DevicePixelRatio() const {
    return FWidget ? FWidget->devicePixelRatioF() : 1.0;
}

TCanvas* TControl::Canvas() {
    // Created on first demand and shared with paintWidget, which sizes the same store before it
    // calls Paint.
    if (!FBacking)
        FBacking = std::make_unique<BackingStore>();
    return &FBacking->Canvas();
}

void TControl::paintWidget() {
    QWidget* w = FWidget;
    if (!w)
        return;
    const qreal dpr = w->devicePixelRatioF();
    const int dw = static_cast<int>(std::ceil(w->width() * dpr));
    const int dh = static_cast<int>(std::ceil(w->height() * dpr));
    if (!FBacking)
        FBacking = std::make_unique<BackingStore>();
    try {
        FBacking->Resize(dw, dh);
    } catch (...) {
        reportPaintFailure(std::current_exception());
        return;
    }
    bool failed = false;
    FPainting = true;
    try {
        Paint();
    } catch (...) {
        // The paint ends here; what was drawn so far is presented.
        failed = true;
        reportPaintFailure(std::current_exception());
    }
    FPainting = false;
    if (!failed)
        FLastPaintError.clear();
    GdiFlush();
    QImage image = FBacking->Image();
    image.setDevicePixelRatio(dpr);
    QPainter painter(w);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    if (presentedHook())
        presentedHook()(this);
    // After this event, when the frame has gone to the window system.
    for (std::function<void()>& work : std::exchange(afterFirstPresent(), {}))
        QTimer::singleShot(0, qApp, std::move(work));
}

void TControl::reportPaintFailure(std::exception_ptr error) {
    // A graphic that fails at every paint is reported once, not at every
    // repaint the message box itself causes.
    std::string key = failureKey(error);
    if (key == FLastPaintError)
        return;
    FLastPaintError = std::move(key);
    // Shown after the paint: a modal box inside a paint event would paint
    // the window recursively.
    QPointer<QWidget> guard(FWidget.data());
    // The control may be gone when the timer fires. Its widget is deleted with it, so a null guard
    // means `sender` dangles and null is passed instead. The captured exception_ptr keeps the
    // exception alive until then.
    TObject* sender = this;
    QTimer::singleShot(0, qApp, [guard, sender, error]() {
        Application->HandleException(guard ? sender : nullptr, error);
    });
}

// ---- bridge ---------------------------------------------------------------

void ControlBridge::resized(TControl* c) {
    // Resize is virtual: a windowed control lays out its children here before its OnResize handler
    // runs.
    c->Resize();
    if (auto* form = dynamic_cast<TForm*>(c))
        form->placeAtFirstShow();
}

void ControlBridge::moved(TControl* c) {
    if (auto* form = dynamic_cast<TForm*>(c))
        form->placeAtFirstShow();
}

void ControlBridge::mousePressed(TControl* c, QMouseEvent* e) {
    TMouseButton b;
    if (!mouseButtonFrom(e->button(), b))
        return;
    const QPoint p = e->position().toPoint();
    c->MouseDown(b, ShiftStateFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
}

void ControlBridge::mouseReleased(TControl* c, QMouseEvent* e) {
    TMouseButton b;
    if (!mouseButtonFrom(e->button(), b))
        return;
    const QPoint p = e->position().toPoint();
    QPointer<QWidget> alive(c->Widget());
    c->MouseUp(b, ShiftStateFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
    if (alive && b == mbLeft && c->ClickOnRelease() && c->Widget()->rect().contains(p))
        c->Click();
}

// Qt sends press, release, double click, release. A control that clicks on release therefore gets
// Click, DblClick and Click again when both releases land on it.
void ControlBridge::mouseDoubleClicked(TControl* c, QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        c->DblClick();
}

// ---- TWinControl ----------------------------------------------------------

RTL_IMPLEMENT_CLASS(TWinControl, TControl)

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, nullptr) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
    registerHandle();
}

TWinControl::~TWinControl() {
    // The message handler captures `this`, so the handle is given up first, before any part of the
    // object is taken down.
    if (FHandle)
        UnregisterWindowHandle(FHandle);
    FHandle = nullptr;
    // Owned controls go while this window still holds them.
    DestroyComponents();
    // Children owned elsewhere lose their parent but keep a live widget.
    std::vector<TControl*> children = FControls;
    FControls.clear();
    for (TControl* child : children) {
        child->FParent = nullptr;
        if (child->FWidget) {
            child->FWidget->hide();
            child->FWidget->setParent(nullptr);
        }
    }
}

void TWinControl::registerHandle() {
    LONG style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (!Widget()->isWindow())
        style |= WS_CHILD;
    // The class name is supplied through a callback because this runs in the TWinControl
    // constructor, when the object does not yet have its derived type. A name taken here would be
    // the base class's.
    FHandle = RegisterWindowHandle(
        Widget(), TWindowClassNameSource([this]() { return std::string(ClassName()); }), style, 0);
    // Messages go through the virtual WndProc, so an override in a derived class receives them
    // once the object is fully built.
    SetWindowMessageHandler(FHandle, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return WndProc(message, wParam, lParam);
    });
}

LRESULT TWinControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return 0;
}

bool TWinControl::Focused() const {
    return Widget() && Widget()->hasFocus();
}

bool TWinControl::CanFocus() const {
    return Widget() && Widget()->isVisible() && Widget()->isEnabled();
}

void TWinControl::SetFocus() {
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetTabOrder(int value) {
    FTabOrder = value;
    if (TWinControl* p = Parent())
        p->applyTabOrder();
}

void TWinControl::SetTabStop(bool value) {
    FTabStop = value;
    if (Widget())
        Widget()->setFocusPolicy(value ? Qt::StrongFocus : Qt::NoFocus);
}

void TWinControl::applyTabOrder() {
    std::vector<TWinControl*> order;
    for (TControl* c : FControls) {
        if (auto* w = dynamic_cast<TWinControl*>(c))
            order.push_back(w);
    }
    // Negative orders, the default, sort as 1 << 20 and so come after ordinary values: 2, -1, 0
    // becomes 0, 2, -1. The sort is stable, so equal values keep their order of insertion.
    std::stable_sort(order.begin(), order.end(), [](TWinControl* a, TWinControl* b) {
        const int ta = a->FTabOrder < 0 ? 1 << 20 : a->FTabOrder;
        const int tb = b->FTabOrder < 0 ? 1 << 20 : b->FTabOrder;
        return ta < tb;
    });
    // Qt chains widgets pair by pair, and the pairs must be linked from front to back for the
    // whole chain to hold.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
}

void TWinControl::insertControl(TControl* control) {
    FControls.push_back(control);
    if (control->FParentColor)
        control->FColor = Color();
}

void TWinControl::removeControl(TControl* control) {
    // A control that is not in the list is tolerated. Realign runs after the removal, so it no
    // longer touches the leaving control and hands its space to the rest.
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it != FControls.end())
        FControls.erase(it);
    Realign();
}

void TWinControl::Resize() {
    // The children are laid out first, so an OnResize handler sees them in their new places.
    Realign();
    TControl::Resize();
}

void TWinControl::Realign() {
    TRect r = ClientRect();
    // `r` is a working copy: AdjustClientRect may narrow it, then AlignControls uses it up as it
    // places children.
    AdjustClientRect(r);
    AlignControls(r);
}

void TWinControl::AlignControls(TRect& rect) {
    // The order of the platform: top, bottom, left, right, then client.
    static constexpr TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : order) {
        // In a 200 by 100 area, a top control 20 high gets (0, 0) with 200 by 20, a left one 50
        // wide gets (0, 20) with 50 by 80, and a client one gets the remaining 150 by 80 at (50,
        // 20). Controls on the same side stack inwards in insertion order.
        for (TControl* c : FControls) {
            // FVisible is tested, not the widget's own visibility, so the layout is also right
            // before the window is shown.
            if (c->FAlign != a || !c->FVisible || !c->FWidget)
                continue;
            // Geometry is set on the widget directly. SetBounds would ask the parent to realign
            // again and never come to an end.
            QWidget* w = c->FWidget;
            const int h = w->height();
            const int wd = w->width();
            switch (a) {
            case alTop:
                w->setGeometry(rect.Left, rect.Top, rect.Width(), h);
                rect.Top += h;
                break;
            case alBottom:
                w->setGeometry(rect.Left, rect.Bottom - h, rect.Width(), h);
                rect.Bottom -= h;
                break;
            case alLeft:
                w->setGeometry(rect.Left, rect.Top, wd, rect.Height());
                rect.Left += wd;
                break;
            case alRight:
                w->setGeometry(rect.Right - wd, rect.Top, wd, rect.Height());
                rect.Right -= wd;
                break;
            case alClient:
                // Edge controls can use up more than the area holds, so the remainder is kept from
                // going negative. It is not reduced afterwards, so several client controls lie on
                // top of each other.
                w->setGeometry(rect.Left, rect.Top, std::max(rect.Width(), 0),
                               std::max(rect.Height(), 0));
                break;
            default:
                break;
            }
        }
    }
}

// ---- TCustomControl / TGraphicControl -------------------------------------

RTL_IMPLEMENT_CLASS(TCustomControl, TWinControl)

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {
    // The paint covers the whole widget from the backing image, so Qt need not fill the background
    // first, which would flicker.
    Widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

RTL_IMPLEMENT_CLASS(TGraphicControl, TControl)

TGraphicControl::TGraphicControl(TComponent* owner) : TGraphicControl(owner, nullptr) {}

TGraphicControl::TGraphicControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
    // A widget passed in by a derived class keeps its own paint attributes.
    if (!widget)
        Widget()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// ---- fonts ----------------------------------------------------------------

namespace {

// Must stay an aggregate: the arrays behind the initializer_list members then live as long as the
// static table. Filled through a constructor, they would be gone once it returned.
struct FontRole {
    std::initializer_list<const char*> windowsNames;
    std::initializer_list<const char*> candidates;
    QFontDatabase::SystemFont fallback;
};

// Windows font names by role, and the Debian fonts that take their place.
const FontRole fontRoles[] = {
    {{"ＭＳ Ｐゴシック", "ＭＳ ゴシック", "MS PGothic", "MS Gothic", "MS UI Gothic", "Meiryo",
      "Meiryo UI", "メイリオ", "Yu Gothic", "Yu Gothic UI", "游ゴシック"},
     {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic", "IPAGothic", "VL PGothic", "TakaoPGothic",
      "Droid Sans Fallback"},
     QFontDatabase::GeneralFont},
    {{"ＭＳ Ｐ明朝", "ＭＳ 明朝", "MS PMincho", "MS Mincho", "Yu Mincho", "游明朝"},
     {"Noto Serif CJK JP", "Noto Serif JP", "IPAPMincho", "IPAMincho", "Noto Sans CJK JP"},
     QFontDatabase::GeneralFont},
    {{"Courier New", "Courier", "Consolas", "Lucida Console", "Fixedsys", "Terminal"},
     {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"},
     QFontDatabase::FixedFont},
    {{"Times New Roman", "Georgia", "MS Serif", "Cambria"},
     {"Liberation Serif", "DejaVu Serif", "Noto Serif"},
     QFontDatabase::GeneralFont},
    {{"Tahoma", "MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
      "Segoe UI", "Arial", "Verdana", "Trebuchet MS", "Calibri"},
     {"DejaVu Sans", "Noto Sans", "Liberation Sans", "Cantarell", "FreeSans"},
     QFontDatabase::GeneralFont},
};

// Owns a fontconfig pattern, object set or font set.
struct FcPatternOwner {
    FcPattern* p;
    ~FcPatternOwner() { FcPatternDestroy(p); }
};
struct FcObjectSetOwner {
    FcObjectSet* s;
    ~FcObjectSetOwner() { FcObjectSetDestroy(s); }
};
struct FcFontSetOwner {
    FcFontSet* s;
    ~FcFontSetOwner() {
        if (s)
            FcFontSetDestroy(s);
    }
};

QString fcString(FcPattern* p, const char* object, int index) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, index, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// The family a name stands for after the configuration's substitutions (its
// first family), as Qt resolves a family alias.
QString substitutedFamily(const QString& family) {
    const FcPatternOwner pattern{FcPatternCreate()};
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern.p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcConfigSubstitute(nullptr, pattern.p, FcMatchPattern);
    FcDefaultSubstitute(pattern.p);
    const QString resolved = fcString(pattern.p, FC_FAMILY, 0);
    return resolved.isEmpty() ? family : resolved;
}

} // namespace

bool FontFamilyInstalled(const std::string& family) {
    const QString wanted = substitutedFamily(QString::fromStdString(family));
    // Fontconfig's own family match ignores blanks as well: it only narrows
    // the list down to the fonts compared here.
    const QByteArray utf8 = wanted.toUtf8();
    const FcPatternOwner pattern{FcPatternCreate()};
    FcPatternAddString(pattern.p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    const FcObjectSetOwner objects{FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FAMILYLANG, nullptr)};
    const FcFontSetOwner fonts{FcFontList(nullptr, pattern.p, objects.s)};
    if (!fonts.s)
        return false;
    for (int i = 0; i < fonts.s->nfont; ++i) {
        FcPattern* font = fonts.s->fonts[i];
        if (fcString(font, FC_FAMILY, 0).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
        // A further name in the same language with a style of its own is a
        // family of its own to Qt (a subfamily); otherwise it is an alias.
        const QString style = fcString(font, FC_STYLE, 0);
        const QString language = fcString(font, FC_FAMILYLANG, 0);
        for (int k = 1;; ++k) {
            const QString other = fcString(font, FC_FAMILY, k);
            if (other.isEmpty())
                break;
            const QString otherStyle = fcString(font, FC_STYLE, k);
            const QString otherLanguage = fcString(font, FC_FAMILYLANG, k);
            const bool subfamily =
                (otherLanguage.isEmpty() ? language : otherLanguage) == language &&
                !otherStyle.isEmpty() && otherStyle != style;
            if (subfamily && other.compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

std::string ResolveFontFamily(const std::string& windowsName) {
    // Asked of fontconfig directly: Qt's font database would read every
    // installed font first, before the window could show.
    if (FontFamilyInstalled(windowsName))
        return windowsName;
    const QString name = QString::fromStdString(windowsName);
    const FontRole* role = &fontRoles[std::size(fontRoles) - 1]; // unknown: sans
    for (const FontRole& r : fontRoles) {
        for (const char* n : r.windowsNames) {
            if (QString::fromUtf8(n).compare(name, Qt::CaseInsensitive) == 0)
                role = &r;
        }
    }
    for (const char* candidate : role->candidates) {
        if (FontFamilyInstalled(candidate))
            return candidate;
    }
    return QFontDatabase::systemFont(role->fallback).family().toStdString();
}
