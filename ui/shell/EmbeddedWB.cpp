// Navigation, history, pages and key translation of the browser control.
// Pages are built from the event loop, never inside the call that asked.

#include "ui/shell/EmbeddedWB.h"

#include "ui/forms/InputMessages.h"
#include "ui/shell/BrowserPages.h"
#include "ui/shell/NativePaths.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cctype>

// The browser's automation object; it outlives the control only as long as
// a host still holds a reference, and then answers nothing.
class BrowserAutomation final : public IDispatch, public IOleInPlaceActiveObject {
public:
    explicit BrowserAutomation(TEmbeddedWB* browser) : FBrowser(browser) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *object = static_cast<IDispatch*>(this);
        else if (iid == IID_IOleInPlaceActiveObject)
            *object = static_cast<IOleInPlaceActiveObject*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override {
        const ULONG left = --FRefs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT TranslateAccelerator(MSG* msg) override {
        if (!msg)
            return E_POINTER;
        return FBrowser ? FBrowser->TranslateAccelerator(*msg) : S_FALSE;
    }
    void Detach() { FBrowser = nullptr; }

private:
    ~BrowserAutomation() = default;
    TEmbeddedWB* FBrowser;
    std::atomic<ULONG> FRefs{1};
};

namespace {

// The browser's own keys, offered before the focused window sees them.
enum class BrowserKeyAction { Back, Forward, Refresh };
// `alt` is the exact state required, not a minimum: a row with false does not match while Alt is
// held.
struct BrowserKey {
    WORD vk;
    bool alt;
    BrowserKeyAction action;
};
constexpr BrowserKey kBrowserKeys[] = {
    {VK_LEFT, true, BrowserKeyAction::Back},
    {VK_RIGHT, true, BrowserKeyAction::Forward},
    {VK_BROWSER_BACK, false, BrowserKeyAction::Back},
    {VK_BROWSER_FORWARD, false, BrowserKeyAction::Forward},
    {static_cast<WORD>(VK_F1 + 4), false, BrowserKeyAction::Refresh}, // F5
};

struct Modifiers {
    bool ctrl, shift, alt;
};

Modifiers currentModifiers(const MSG& msg) {
    const TShiftState s = ShiftStateFromQt(QGuiApplication::keyboardModifiers(), Qt::NoButton);
    // A system key message is one made with Alt held.
    return {(s & ssCtrl) != 0, (s & ssShift) != 0,
            (s & ssAlt) != 0 || msg.message == WM_SYSKEYDOWN};
}

} // namespace

// The mouse's back and forward buttons over any of the browser's pages move
// through the history, as in every file manager; the press is the browser's,
// so the page under the pointer does not see it.
class BrowserMouseButtons : public QObject {
public:
    BrowserMouseButtons(TEmbeddedWB* browser, QWidget* area)
        : QObject(area), FBrowser(browser), FArea(area) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::BackButton && button != Qt::ForwardButton)
            return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget || (widget != FArea && !FArea->isAncestorOf(widget)))
            return false;
        if (type == QEvent::MouseButtonPress) {
            if (button == Qt::BackButton)
                FBrowser->GoBack();
            else
                FBrowser->GoForward();
        }
        return true;
    }

private:
    TEmbeddedWB* FBrowser;
    QWidget* FArea;
};

RTL_IMPLEMENT_CLASS(TEmbeddedWB, TWinControl)

// The bytes of a file name survive both ways (see NativePaths.h); text that
// is valid UTF-8 converts as usual.
std::string VarToStr(const OleVariant& value) {
    return NativeFromPath(QString::fromStdU16String(value.Value)).toStdString();
}

WideString UTF8ToWideString(const std::string& text) {
    return PathFromNative(QByteArray::fromStdString(text)).toStdU16String();
}

TEmbeddedWB::TEmbeddedWB(TComponent* owner) : TWinControl(owner, new QWidget) {
    FArea = Widget();
    FArea->setAutoFillBackground(true);
    FArea->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(FArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FAutomation = new BrowserAutomation(this);
    new BrowserMouseButtons(this, FArea); // owned by the area
    SetTabStop(true);
}

TEmbeddedWB::~TEmbeddedWB() {
    ++FGeneration; // queued page builds find themselves stale
    FAutomation->Detach();
    FAutomation->Release();
    FAutomation = nullptr;
}

IDispatch* TEmbeddedWB::Application() const {
    if (!FAutomation)
        return nullptr;
    FAutomation->AddRef();
    return FAutomation;
}

std::string TEmbeddedWB::LocationURL() const {
    return NativeFromPath(FHistory.Current()).toStdString();
}

void TEmbeddedWB::SetUserInterfaceOptions(TUserInterfaceOptions options) {
    FUserInterfaceOptions = options;
    if (FPage)
        applyBorders(FPage);
}

DOCHOSTUIINFO TEmbeddedWB::GetHostInfo() const {
    return {FUserInterfaceOptions.Flags(), DOCHOSTUIDBLCLK_DEFAULT};
}

void TEmbeddedWB::Navigate(const WideString& url) {
    const QString location = QString::fromStdU16String(url);
    if (location.trimmed().isEmpty())
        throw EOleException("場所が指定されていないため、移動できません");
    FHistory.Push(location);
    startLoad(location);
}

void TEmbeddedWB::GoBack() {
    QString location;
    if (FHistory.Back(location))
        startLoad(location);
}

void TEmbeddedWB::GoForward() {
    QString location;
    if (FHistory.Forward(location))
        startLoad(location);
}

void TEmbeddedWB::Refresh() {
    if (FHistory.CurrentIndex() >= 0)
        startLoad(FHistory.Current());
}

void TEmbeddedWB::startLoad(const QString& location) {
    FBusy = true;
    const unsigned generation = ++FGeneration;
    QPointer<QWidget> area(FArea);
    QMetaObject::invokeMethod(
        FArea,
        [this, area, generation, location] {
            if (area)
                loadStep(generation, location);
        },
        Qt::QueuedConnection);
}

void TEmbeddedWB::loadStep(unsigned generation, const QString& location) {
    if (generation != FGeneration)
        return; // a later navigation took over
    // A replaced page lives on until its deferred deletion, maybe longer than
    // the browser: what it reports is heard only while the browser's area is.
    const QPointer<QWidget> area(FArea);
    Guarded([&] {
        const TBrowserTarget target = ResolveBrowserLocation(location);
        FHistory.ReplaceCurrent(target.location);
        QWidget* page = nullptr;
        if (target.kind == TBrowserPageKind::Folder) {
            auto* view = new ShellFolderView(target.location, FFolderMode, FArea);
            QObject::connect(view, &ShellFolderView::folderActivated, view,
                             [this, area](const QString& path) {
                                 if (area)
                                     navigateFromPage(path);
                             });
            QObject::connect(view, &ShellFolderView::loadingFinished, view,
                             [this, area, generation] {
                                 if (area && generation == FGeneration)
                                     FBusy = false;
                             });
            // A folder that goes away while shown shows what a missing
            // location shows; the history entry stays, so back and forward
            // and the parent folder keys work from it.
            QObject::connect(view, &ShellFolderView::folderGone, view,
                             [this, area, generation, location = target.location] {
                                 if (area && generation == FGeneration)
                                     showPage(
                                         CreateErrorPage(location, TBrowserError::NotFound, FArea));
                             });
            page = view;
        } else if (target.kind == TBrowserPageKind::Error) {
            page = CreateErrorPage(target.location, target.error, FArea);
        } else {
            page = CreateDocumentPage(target, FArea, [this, area](const QString& link) {
                if (area)
                    navigateFromPage(link);
            });
        }
        showPage(page);
        if (FOnNavigateComplete2) {
            InterfacePtr<IDispatch> frame(Application());
            FOnNavigateComplete2(this, frame.Get(), OleVariant{target.location.toStdU16String()});
        }
    });
    // A document is complete once shown; a folder when its listing is in.
    // The handler may have started another navigation meanwhile.
    if (generation == FGeneration && !(FolderView() && FolderView()->Loading()))
        FBusy = false;
}

void TEmbeddedWB::navigateFromPage(const QString& location) {
    // Navigate throws on a blank location, and here it is called from a page's signal or callback,
    // so it runs inside Guarded.
    Guarded([&] { Navigate(location.toStdU16String()); });
}

void TEmbeddedWB::showPage(QWidget* page) {
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == FArea || FArea->isAncestorOf(focus));
    if (QWidget* old = FPage) {
        // Out of the window tree at once, so no window function finds it;
        // deleted once the events already queued for it are done.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    FPage = page;
    applyBorders(page);
    FArea->layout()->addWidget(page);
    page->show();
    if (hadFocus)
        page->setFocus();
}

void TEmbeddedWB::applyBorders(QWidget* page) const {
    const bool flat = FUserInterfaceOptions.Contains(DontUse3DBorders);
    QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>();
    if (auto* self = qobject_cast<QAbstractScrollArea*>(page))
        areas.push_back(self);
    for (QAbstractScrollArea* area : areas) {
        area->setFrameShape(flat ? QFrame::NoFrame : QFrame::StyledPanel);
        area->setFrameShadow(QFrame::Sunken);
    }
}

ShellFolderView* TEmbeddedWB::FolderView() const {
    return qobject_cast<ShellFolderView*>(FPage);
}

LRESULT TEmbeddedWB::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        if (const auto mode = ShellViewModeFromCommand(LOWORD(wParam))) {
            // Remembered for the folders opened next, as the shell does.
            FFolderMode = *mode;
            if (ShellFolderView* view = FolderView())
                view->SetMode(*mode);
        }
        return 0;
    }
    return TWinControl::WndProc(message, wParam, lParam);
}

HRESULT TEmbeddedWB::TranslateAccelerator(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return S_FALSE;
    const WORD vk = static_cast<WORD>(msg.wParam);
    const Modifiers mods = currentModifiers(msg);
    if (mods.ctrl && !mods.shift && !mods.alt && vk >= 'A' && vk <= 'Z') {
        for (char c : FDisableCtrlShortcuts)
            if (std::toupper(static_cast<unsigned char>(c)) == vk)
                return S_OK; // reported as handled, so nothing acts on it
        return S_FALSE;
    }
    for (const BrowserKey& key : kBrowserKeys) {
        if (key.vk != vk || key.alt != mods.alt || mods.ctrl || mods.shift)
            continue;
        switch (key.action) {
        case BrowserKeyAction::Back:
            GoBack();
            break;
        case BrowserKeyAction::Forward:
            GoForward();
            break;
        case BrowserKeyAction::Refresh:
            Refresh();
            break;
        }
        return S_OK;
    }
    return S_FALSE;
}
