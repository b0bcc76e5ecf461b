// The application object and forms on Qt: the message loop, the message
// hook, window placement and state, and the exception display.
#include "ui/forms/Forms.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "base/rtl/Strings.h"
#include "ui/forms/AppEvnts.h"
#include "ui/forms/ControlBridge.h"
#include "ui/forms/FontWarmUp.h"
#include "ui/forms/InputMessages.h"
#include "ui/forms/MessageLoopTimers.h"

// ---- texts ----------------------------------------------------------------

namespace {
// Reads the length of a UTF-8 character from its lead byte: 0xC3 shifted right by 5 is 6, so it
// starts a two-byte character. A stray continuation byte counts as one byte.
size_t firstCodePointLength(std::string_view s) {
    if (s.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(s[0]);
    size_t n = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 1;
    // A sequence cut off at the end of the string is limited to the bytes that exist.
    return std::min(n, s.size());
}
} // namespace

// Takes the part after the last slash, cuts it at its first dot and lower-cases everything but the
// first character: "/opt/VIEWER.bin.1" gives "Viewer". The first character is kept whole, so a
// multi-byte letter is not split.
std::string TitleFromModulePath(const std::string& path) {
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (const size_t dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    const size_t first = firstCodePointLength(name);
    return name.substr(0, first) + AnsiLowerCase(std::string_view(name).substr(first));
}

// ---- the Qt application and the message hook ------------------------------

// Offers every queued (spontaneous) keyboard and mouse event to the message
// hook before Qt dispatches it, and keeps exceptions from unwinding through Qt.
class FormsEventHook : public QApplication {
public:
    FormsEventHook(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        // Events the program posts or sends itself are not spontaneous; they skip the hook and go
        // straight to dispatch.
        if (event->spontaneous() && receiver->isWidgetType() && isInput(event->type())) {
            // GetKeyState answers as of this event while it is offered and handled.
            const InputStateScope keys(event);
            TMsg msgs[2];
            // One Qt event can stand for up to two messages, which are offered in order.
            const int n = TranslateInputEvent(static_cast<QWidget*>(receiver), event, msgs, 2);
            for (int i = 0; i < n; ++i) {
                // A handled message ends the event here: the receiver never sees it, and a second
                // message is not offered.
                if (Application->offerMessage(msgs[i]))
                    return true;
            }
            return dispatch(receiver, event);
        }
        return dispatch(receiver, event);
    }

private:
    bool dispatch(QObject* receiver, QEvent* event) {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application->HandleException(nullptr);
            // The event counts as handled once its exception has been reported.
            return true;
        }
    }

    static bool isInput(QEvent::Type t) {
        switch (t) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

namespace {

// The start-up show state a launcher asks for, by environment: Qt has no
// portable option for it on X11 or Wayland.
TWindowState requestedStartState(TWindowState designed) {
    const char* s = std::getenv("PICTOR_SHOW_STATE");
    if (!s)
        return designed;
    // Lower-cased, so "Maximized" matches as well. An unset variable or an unknown word keeps the
    // designed state.
    const std::string v = LowerCase(s);
    if (v == "maximized" || v == "maximised" || v == "maximize")
        return wsMaximized;
    if (v == "minimized" || v == "minimised" || v == "minimize" || v == "iconic")
        return wsMinimized;
    if (v == "normal")
        return wsNormal;
    return designed;
}

} // namespace

// ---- TApplication ---------------------------------------------------------

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TApplication, TComponent)

namespace {
TApplication& applicationObject() {
    // Never deleted, so code that runs late, such as the destructor of a static form, can still
    // reach the application object.
    static TApplication* app = new TApplication(); // lives until the process ends
    return *app;
}
} // namespace

// Set during static initialisation, before any QApplication exists, which is why many methods
// below test qApp first.
TApplication* Application = &applicationObject();

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

void TApplication::Initialize() {
    int argc = 1;
    static char name[] = "pictor";
    // These locals may go out of scope on return, because the overload copies the strings before
    // Qt sees them.
    char* argv[] = {name, nullptr};
    Initialize(argc, argv);
}

void TApplication::Initialize(int& argc, char** argv) {
    if (qApp)
        return;
    CommandLine& c = ProgramCommandLine();
    // A window position given to Qt (-qwindowgeometry WxH+X+Y, or -geometry on
    // X11) is the launcher's choice and wins over the form's centring.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-qwindowgeometry" || option == "-geometry" ||
            option == "--qwindowgeometry") {
            const std::string_view geometry = argv[i + 1];
            FLauncherPlacesMainForm = geometry.find_first_of("+-") != std::string_view::npos;
        }
    }
    c.qtStorage.assign(argv, argv + argc);
    c.qtArgv.clear();
    for (std::string& arg : c.qtStorage)
        c.qtArgv.push_back(arg.data());
    c.qtArgv.push_back(nullptr);
    c.qtArgc = argc;
    {
        // The fonts are read while Qt connects to the display.
        const FontConfigurationWarmUp fonts;
        new FormsEventHook(c.qtArgc, c.qtArgv.data());
    }
    // What Qt left (it takes -qwindowgeometry, -platform, -geometry…).
    c.params.assign(c.qtArgv.begin(), c.qtArgv.begin() + c.qtArgc);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallMessageLoopTimers();
    // Decoding the icons (and the image plugins Qt looks through for them)
    // would delay the first frame; the window manager takes them as well a
    // moment later. A message box shown before that installs them itself.
    FIconInstalled = false;
    RunAfterFirstPresent([] {
        if (Application)
            Application->InstallWindowIcon();
    });
}

void TApplication::InstallWindowIcon() {
    if (FIconInstalled || !qApp)
        return;
    FIconInstalled = true;
    // The program's icon resource: every image under :/MAINICON.
    QIcon icon;
    QDir icons(QStringLiteral(":/MAINICON"));
    if (icons.exists()) {
        for (const QString& f : icons.entryList(QDir::Files))
            icon.addFile(icons.filePath(f));
    }
    if (!FDesktopName.empty())
        icon = QIcon::fromTheme(QString::fromStdString(FDesktopName), icon);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TApplication::SetDesktopIdentity(const std::string& name) {
    QGuiApplication::setDesktopFileName(QString::fromStdString(name));
    FDesktopName = name;
    if (FIconInstalled) {
        FIconInstalled = false;
        InstallWindowIcon();
    }
}

void TApplication::Finalize() {
    // Before main returns: Qt's statics must still exist when it shuts down.
    DestroyForms();
    // The forms are gone by now; widgets have to be destroyed while the QApplication still exists.
    RemoveMessageLoopTimers();
    delete qApp;
}

bool TApplication::Initialized() const {
    return qApp != nullptr;
}

void TApplication::registerForm(TForm* form) {
    FForms.push_back(form);
    // The first form registered becomes the main form. Once that one is destroyed, the next to
    // register takes its place.
    if (!FMainForm)
        FMainForm = form;
}

void TApplication::formDestroyed(TForm* form) {
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
    if (FMainForm == form)
        FMainForm = nullptr;
}

void TApplication::DestroyForms() {
    // Newest first. The loop ends because ~TForm calls formDestroyed, which removes the entry.
    while (!FForms.empty())
        delete FForms.back(); // unregisters itself
    FMainForm = nullptr;
    // Cleared so that Run can be used again with new forms.
    FTerminated = false;
}

void TApplication::Run() {
    if (!qApp || !FMainForm)
        return;
    // The form is normally still hidden, so this just stores the state, and Show then applies it.
    FMainForm->SetWindowState(requestedStartState(FMainForm->WindowState()));
    // Terminate may have been called while the forms were being created. A quit request made
    // before the loop runs has no effect in Qt, so the flag has to carry it; it is tested again
    // below because showing the form can also terminate.
    if (!FTerminated)
        FMainForm->Show();
    if (!FTerminated)
        QApplication::exec();
}

void TApplication::Terminate() {
    FTerminated = true;
    if (qApp)
        QApplication::quit();
}

void TApplication::ProcessMessages() {
    if (!qApp)
        return;
    // Delivers what is already posted, then handles pending window system events without waiting
    // for new ones.
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
}

std::string TApplication::ExeName() const {
    return ExecutablePath();
}

std::string TApplication::Title() const {
    // A title that was set wins even when it is empty; otherwise it is derived from the
    // executable's name.
    return FTitleSet ? FTitle : TitleFromModulePath(ExeName());
}

HWND TApplication::ActiveWindow() const {
    if (!qApp)
        return nullptr;
    return WindowFromWidget(QApplication::activeWindow());
}

void TApplication::HandleException(TObject* sender) {
    // Meant to be called inside a catch block. Elsewhere there is no current exception, and the
    // overload returns at once.
    HandleException(sender, std::current_exception());
}

void TApplication::HandleException(TObject* sender, std::exception_ptr error) {
    if (!error)
        return;
    try {
        // Rethrown in order to sort it by type. EAbort is caught ahead of Exception so that it
        // stays silent.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return; // silent
    } catch (const Exception& e) {
        try {
            bool delivered = false;
            // OnException takes precedence: when it is set, the TApplicationEvents objects are not
            // asked.
            if (FOnException) {
                FOnException(sender, e);
                delivered = true;
            } else {
                // Iterates over a copy, since a handler may add to or remove from FEvents. Unlike
                // offerMessage, this does not stop at the first handler: each one set gets the
                // exception.
                for (TApplicationEvents* ev : std::vector<TApplicationEvents*>(FEvents)) {
                    if (ev->OnException()) {
                        ev->OnException()(sender, e);
                        delivered = true;
                    }
                }
            }
            if (!delivered)
                ShowException(e);
        } catch (...) {
            // A failing exception display must not take the program down.
        }
    } catch (const std::exception& e) {
        // Wrapped as an Exception and passed in again, so the second pass ends in the branch above
        // and foreign exceptions reach the same handlers.
        HandleException(sender, std::make_exception_ptr(Exception(e.what())));
    } catch (...) {
        HandleException(sender, std::make_exception_ptr(Exception("?")));
    }
}

void TApplication::ShowException(const Exception& e) {
    MessageBox(ExceptionDisplayText(e), Title(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    TMessageBoxRequest r;
    r.Caption = caption;
    r.Text = text;
    r.Flags = flags;
    r.Owner = ActiveWindow();
    // Without an active window the shown main form owns the box, so the
    // window manager keeps the box with it.
    if (!r.Owner && FMainForm && FMainForm->Visible())
        r.Owner = FMainForm->Handle();
    return FPresenter ? FPresenter(r) : ShowQtMessageBox(r);
}

bool TApplication::offerMessage(TMsg& msg) {
    bool handled = false;
    auto offer = [&](const TMessageEvent& handler) {
        // Once a handler has claimed the message, the remaining ones are skipped.
        if (!handler || handled)
            return;
        try {
            handler(msg, handled);
        } catch (...) {
            // A handler that throws has not handled the message, even if it set the flag first, so
            // the next handler and then Qt still get it.
            handled = false;
            HandleException(this);
        }
    };
    // The application's own handler comes first. All handlers share one msg, so a change made by
    // one is seen by the next, but Qt still dispatches its original event.
    offer(FOnMessage);
    for (TApplicationEvents* ev : std::vector<TApplicationEvents*>(FEvents))
        offer(ev->OnMessage());
    // True makes the event hook drop the event.
    return handled;
}

// ---- TForm ----------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TForm, TCustomControl)

TForm::TForm(TComponent* owner) : TCustomControl(owner) {
    QWidget* w = Widget();
    w->setWindowFlags(Qt::Window);
    // Tells Qt not to clear the background before painting; Paint has to fill the whole area
    // itself, and does so first.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    // The stored Win32 style must describe a top-level window, not the child a control normally
    // is.
    StoreWindowLongValue(Handle(), GWL_STYLE, WindowLongValue(Handle(), GWL_STYLE) & ~WS_CHILD);
    // A form stays hidden until it is shown explicitly.
    FVisible = false;
    SetColor(clBtnFace);
    applyFont();
    applyWindowFlags();
}

TForm::~TForm() {
    if (FOnDestroy) {
        // A destructor must not let an exception out, or the program ends. The handler runs first,
        // while the form's members still exist.
        try {
            FOnDestroy(this);
        } catch (...) {
            Application->HandleException(this);
        }
    }
    // Takes the form off the application's list, which DestroyForms relies on to finish.
    Application->formDestroyed(this);
}

void TForm::AfterConstruction() {
    if (FOnCreate)
        Guarded([this] { FOnCreate(this); });
}

void TForm::SetBorderIcons(TBorderIcons value) {
    FBorderIcons = value;
    applyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
    FBorderStyle = value;
    applyWindowFlags();
}

void TForm::applyWindowFlags() {
    QWidget* w = Widget();
    // Changing the flags of a visible window hides it in Qt, so the state is noted here and the
    // window is shown again at the end.
    const bool wasVisible = w->isVisible();
    Qt::WindowFlags f = Qt::Window;
    // Clears just the bits decided below; the rest of the stored style is kept. Qt flags and Win32
    // style are built side by side so that they agree.
    LONG style = WindowLongValue(Handle(), GWL_STYLE) &
                 ~(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    if (FBorderStyle == bsNone) {
        f |= Qt::FramelessWindowHint;
    } else {
        // Only the boxes asked for: the hint set replaces the platform's default.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        style |= WS_CAPTION;
        // Without the system menu there is no close box, and the minimise and maximise boxes are
        // dropped too, whatever the set contains.
        if (FBorderIcons.Contains(biSystemMenu)) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            style |= WS_SYSMENU;
            // Dialogs and tool windows get no minimise box even if it is asked for; the same holds
            // for maximise below.
            if (FBorderIcons.Contains(biMinimize) && FBorderStyle != bsDialog &&
                FBorderStyle != bsToolWindow && FBorderStyle != bsSizeToolWin) {
                f |= Qt::WindowMinimizeButtonHint;
                style |= WS_MINIMIZEBOX;
            }
            if (FBorderIcons.Contains(biMaximize) && FBorderStyle != bsDialog &&
                FBorderStyle != bsToolWindow && FBorderStyle != bsSizeToolWin) {
                f |= Qt::WindowMaximizeButtonHint;
                style |= WS_MAXIMIZEBOX;
            }
        }
        if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin)
            f |= Qt::Tool;
    }
    const bool sizeable = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
    if (sizeable) {
        style |= WS_THICKFRAME;
        // Lifts the limits an earlier fixed-size style may have left through setFixedSize.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (FBorderStyle != bsNone) {
        w->setFixedSize(w->size());
    }
    w->setWindowFlags(f);
    StoreWindowLongValue(Handle(), GWL_STYLE, style);
    if (wasVisible)
        w->show();
}

TWindowState TForm::WindowState() const {
    const QWidget* w = Widget();
    // While hidden, the stored state is the one the next show will use. While visible, Qt is
    // asked, because the user can change the state without going through SetWindowState.
    if (!w || !w->isVisible())
        return FWindowState;
    const Qt::WindowStates s = w->windowState();
    // Tested first because Qt can report minimised and maximised together, for a window that was
    // maximised before.
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & Qt::WindowMaximized)
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState value) {
    // Stored even for a hidden window, where SetVisible applies it later.
    FWindowState = value;
    QWidget* w = Widget();
    if (!w || !w->isVisible())
        return;
    switch (value) {
    case wsMinimized:
        w->showMinimized();
        break;
    case wsMaximized:
        w->showMaximized();
        break;
    case wsNormal:
        w->showNormal();
        break;
    }
}

void TForm::SetVisible(bool value) {
    FVisible = value;
    QWidget* w = Widget();
    if (!w)
        return;
    if (!value) {
        w->hide();
        return;
    }
    if (!FShownOnce) {
        FShownOnce = true;
        FPlacementPending = true;
        // Placed before the window appears, so it does not visibly jump. Later shows keep the
        // position.
        placeAtFirstShow();
    }
    switch (FWindowState) {
    case wsMinimized:
        w->showMinimized();
        break;
    case wsMaximized:
        w->showMaximized();
        break;
    case wsNormal:
        w->show();
        break;
    }
}

void TForm::placeAtFirstShow() {
    if (!FPlacementPending)
        return;
    QWidget* w = Widget();
    // A new client size or a move we did not make comes from the user or the
    // window manager (snapping, tiling): from then on the window stays where
    // it is put. Only a change of the frame alone (decorations arriving)
    // places it again.
    if (FPlacedFrameSize.isValid() &&
        (w->size() != FPlacedClientSize || w->pos() != FPlacedPosition)) {
        // The size test above is skipped until a first placement has been recorded, as
        // FPlacedFrameSize is invalid until then.
        FPlacementPending = false;
        return;
    }
    // Before the decorations exist this equals the client size. When they arrive the frame grows,
    // and another call centres the window again with its real size.
    const QSize frame = w->frameGeometry().size();
    if (frame == FPlacedFrameSize)
        return; // nothing new since the last placement
    FPlacedFrameSize = frame;
    FPlacedClientSize = w->size();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->geometry();
    TForm* main = Application->MainForm();
    // The main form serves as the reference only when it is another form and visible; otherwise
    // both of these positions fall back to the primary screen.
    const bool onMainForm = (FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) &&
                            main && main != this && main->Widget()->isVisible();
    switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter:
        if (onMainForm)
            area = main->Widget()->frameGeometry();
        else if (FPosition == poDesktopCenter)
            area = screen->virtualGeometry();
        break;
    default:
        // Every other position leaves the window where it is, so there is nothing to repeat.
        FPlacementPending = false;
        return;
    }
    if (main == this && Application->FLauncherPlacesMainForm) {
        FPlacementPending = false;
        return;
    }
    // Centred, then kept from going past the desktop's left and top edges.
    int left = area.x() + (area.width() - frame.width()) / 2;
    // An 800x600 frame on a 1920x1080 screen lands at 560,240.
    int top = area.y() + (area.height() - frame.height()) / 2;
    const QRect desktop = screen->availableVirtualGeometry();
    // A 600x400 frame centred on a 400x300 main form at 0,0 would start at -100,-50; on a desktop
    // starting at 0,0 this moves it to 0,0. The right and bottom edges are not limited.
    left = std::max(left, desktop.left());
    top = std::max(top, desktop.top());
    w->move(left, top);
    // Read back after the move, so the next call compares against what Qt reports and does not
    // take this move for the user's.
    FPlacedPosition = w->pos();
}

void TForm::Close() {
    if (QWidget* w = Widget())
        w->close();
}

void TForm::BringToFrontAndActivate() {
    if (QWidget* w = Widget()) {
        w->raise();
        w->activateWindow();
    }
}

bool TForm::Active() const {
    return Widget() && Widget()->isActiveWindow();
}

bool TForm::CloseQuery(TCloseAction& action) {
    // The handler changes the caller's action in place. Without a handler the caller's default
    // stands, and caNone refuses the close.
    if (FOnClose)
        Guarded([&] { FOnClose(this, action); });
    return action != caNone;
}

void TForm::DoShow() {
    if (FOnShow)
        Guarded([this] { FOnShow(this); });
}

void TForm::Paint() {
    // The first paint means the window system has placed the frame.
    FPlacementPending = false;
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(c->ClipRect());
    // Runs after the fill, so the handler draws on top of the background.
    if (FOnPaint)
        FOnPaint(this);
}

void TForm::CaptionChanged() {
    if (QWidget* w = Widget())
        w->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::ColorChanged() {
    Invalidate();
}

bool ControlBridge::closing(TControl* c) {
    // Controls that are not forms may close without being asked.
    auto* form = dynamic_cast<TForm*>(c);
    if (!form)
        return true;
    TCloseAction action = caHide;
    if (!form->CloseQuery(action))
        return false;
    // For the main form, any action other than caNone ends the program; caFree and caMinimize are
    // not looked at, and the form itself is left for DestroyForms.
    if (Application->MainForm() == form) {
        Application->Terminate();
    } else if (action == caFree) {
        // Deleting the form here would destroy the widget while it is still handling its close, so
        // it waits for the next pass of the event loop. The QPointer turns null if the widget is
        // destroyed before that, which prevents a second delete.
        QTimer::singleShot(0, qApp, [p = QPointer<QWidget>(form->Widget()), form]() {
            if (p)
                delete form;
        });
    } else if (action == caMinimize) {
        form->Widget()->showMinimized();
        // The close is refused because the window stays in use, minimised, and FVisible remains
        // true.
        return false;
    }
    // Written directly, since the window is already closing and SetVisible would hide the widget a
    // second time.
    form->FVisible = false;
    return true;
}

void ControlBridge::shown(TControl* c) {
    if (auto* form = dynamic_cast<TForm*>(c))
        form->DoShow();
}
