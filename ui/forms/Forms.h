// The application object and forms: start-up, the message loop, the main
// window, the exception display through a replaceable message-box presenter.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/Exceptions.h"
#include "ui/forms/CommandLine.h"
#include "ui/forms/Controls.h"
#include "ui/forms/MessageBox.h"

class TApplicationEvents;
class FormsEventHook;

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
// A set of TBorderIcon values.
class TBorderIcons {
public:
    constexpr TBorderIcons() = default;
    constexpr TBorderIcons(std::initializer_list<TBorderIcon> icons) {
        for (TBorderIcon i : icons)
            FBits |= bit(i);
    }
    constexpr bool Contains(TBorderIcon i) const { return (FBits & bit(i)) != 0; }
    friend constexpr bool operator==(TBorderIcons, TBorderIcons) = default;

private:
    static constexpr unsigned bit(TBorderIcon i) { return 1u << i; }
    unsigned FBits = 0;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TCustomControl {
    RTL_DECLARE_CLASS(TForm)
public:
    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    // Runs OnCreate once construction is complete; an exception in it goes to
    // the exception display and creation continues.
    void AfterConstruction() override;

    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons value);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState value);

    // Showing places the window at its first show (Position) and applies
    // the window state.
    void SetVisible(bool value) override;
    void Close();
    // Raises the window and asks the window system to activate it.
    void BringToFrontAndActivate();
    bool Active() const;

    const TNotifyEvent& OnCreate() const { return FOnCreate; }
    void SetOnCreate(TNotifyEvent handler) { FOnCreate = std::move(handler); }
    const TNotifyEvent& OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }
    const TCloseEvent& OnClose() const { return FOnClose; }
    void SetOnClose(TCloseEvent handler) { FOnClose = std::move(handler); }
    const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(TNotifyEvent handler) { FOnDestroy = std::move(handler); }
    const TNotifyEvent& OnPaint() const { return FOnPaint; }
    void SetOnPaint(TNotifyEvent handler) { FOnPaint = std::move(handler); }

protected:
    void Paint() override;
    void CaptionChanged() override;
    void ColorChanged() override;
    virtual void DoShow();
    // Asks OnClose; true when the window may close.
    virtual bool CloseQuery(TCloseAction& action);

private:
    friend class ControlBridge;
    void applyWindowFlags();
    void placeAtFirstShow();
    bool FShownOnce = false;
    // Placement repeats while the window system still changes the frame.
    bool FPlacementPending = false;
    QSize FPlacedFrameSize;
    QSize FPlacedClientSize;
    QPoint FPlacedPosition;
    TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
    TFormBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDesigned;
    TWindowState FWindowState = wsNormal;
    TNotifyEvent FOnCreate;
    TNotifyEvent FOnShow;
    TCloseEvent FOnClose;
    TNotifyEvent FOnDestroy;
    TNotifyEvent FOnPaint;
};

using TExceptionEvent = std::function<void(TObject* sender, const Exception& e)>;
using TMessageEvent = std::function<void(TMsg& msg, bool& handled)>;

// The application title for a module path: the part after the last "/", cut
// at its first ".", every character after the first lower-cased.
std::string TitleFromModulePath(const std::string& path);

class TApplication : public TComponent {
    RTL_DECLARE_CLASS(TApplication)
public:
    TApplication();
    ~TApplication() override;

    // Makes the Qt application (once) from the command line; Qt removes the
    // options it knows (-qwindowgeometry, -platform…) before ParamStr sees
    // them. Without arguments the program name alone is used.
    void Initialize(int& argc, char** argv);
    void Initialize();
    bool Initialized() const;
    // Frees every form and ends the Qt application; a program calls it after
    // Run, before main returns. Without it the process's exit cleans up.
    void Finalize();

    // Names the program to the desktop (its .desktop entry) and takes the
    // window icon from the icon theme under that name, falling back to the
    // icon resource.
    void SetDesktopIdentity(const std::string& name);
    // Sets the window icon from the icon resource (or the theme, see above)
    // unless it is set already; start-up does it after the first frame.
    void InstallWindowIcon();

    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }

    // Constructs a form owned by the application, stores it in `reference`,
    // then runs its creation event; the first form becomes the main form.
    template <class T> void CreateForm(T*& reference) {
        reference = new T(this);
        registerForm(reference);
        reference->AfterConstruction();
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the message loop until it closes or
    // Terminate is called.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles every pending message, then returns.
    void ProcessMessages();

    // Defaults to TitleFromModulePath of the executable.
    std::string Title() const;
    void SetTitle(const std::string& value) {
        FTitle = value;
        FTitleSet = true;
    }
    std::string ExeName() const;

    // Inside a catch block: shows the current exception (OnException when set,
    // else ShowException; EAbort shows nothing).
    void HandleException(TObject* sender);
    void HandleException(TObject* sender, std::exception_ptr error);
    // The modal box with OK and the error icon, caption Title.
    void ShowException(const Exception& e);
    int MessageBox(const std::string& text, const std::string& caption, UINT flags);

    // Replaces the presenter of every message box (tests read what would be
    // shown); an empty one restores the Qt message box.
    void SetMessageBoxPresenter(TMessageBoxPresenter presenter) {
        FPresenter = std::move(presenter);
    }

    const TExceptionEvent& OnException() const { return FOnException; }
    void SetOnException(TExceptionEvent handler) { FOnException = std::move(handler); }
    // Called for every queued keyboard and mouse message before it is dispatched.
    const TMessageEvent& OnMessage() const { return FOnMessage; }
    void SetOnMessage(TMessageEvent handler) { FOnMessage = std::move(handler); }

    // The window that is active now, or null.
    HWND ActiveWindow() const;

    // Frees every form and forgets the main form (tests start afresh).
    void DestroyForms();

private:
    friend class TApplicationEvents;
    friend class FormsEventHook;
    void registerForm(TForm* form);
    void formDestroyed(TForm* form);
    // Offers a translated input message to OnMessage and every
    // TApplicationEvents; true when one of them handled it.
    bool offerMessage(TMsg& msg);
    friend class TForm;

    TForm* FMainForm = nullptr;
    std::vector<TForm*> FForms;
    std::vector<TApplicationEvents*> FEvents;
    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    bool FTitleSet = false;
    bool FIconInstalled = false;
    std::string FDesktopName;
    bool FLauncherPlacesMainForm = false;
    std::string FTitle;
    TMessageBoxPresenter FPresenter;
    TExceptionEvent FOnException;
    TMessageEvent FOnMessage;
};

extern TApplication* Application;
