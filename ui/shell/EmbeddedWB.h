// The browser control: navigates to folders (shown in the shell folder view),
// documents and error pages, keeps a history, and translates its own keys.
#pragma once

#include "base/rtl/Exceptions.h"
#include "ui/forms/Controls.h"
#include "ui/shell/BrowserHistory.h"
#include "ui/shell/OleInterfaces.h"
#include "ui/shell/ShellView.h"

#include <functional>
#include <string>

class BrowserAutomation;
class QWidget;

// A navigation that cannot start.
RTL_DECLARE_EXCEPTION(EOleException, Exception)

// UTF-16 text, as the browser's automation interface takes it. Conversions
// keep the bytes of file names that are not UTF-8.
using WideString = std::u16string;
// The automation value the navigation events carry: here always a location.
struct OleVariant {
    WideString Value;
};
std::string VarToStr(const OleVariant& value);
WideString UTF8ToWideString(const std::string& text);

// Document host flags the browser asks its host for.
enum TUserInterfaceOption : DWORD {
    DontUse3DBorders = 0x00000004,
    EnablesFormsAutoComplete = 0x00004000,
    EnableThemes = 0x00040000,
    EnableWindowedControls = 0x10000000,
};
class TUserInterfaceOptions {
public:
    constexpr TUserInterfaceOptions() = default;
    constexpr TUserInterfaceOptions(std::initializer_list<TUserInterfaceOption> options) {
        for (TUserInterfaceOption o : options)
            FFlags |= o;
    }
    constexpr bool Contains(TUserInterfaceOption o) const { return (FFlags & o) != 0; }
    constexpr DWORD Flags() const { return FFlags; }
    friend constexpr bool operator==(TUserInterfaceOptions, TUserInterfaceOptions) = default;

private:
    DWORD FFlags = 0;
};

// What the host answers when the browser asks for its host information.
inline constexpr DWORD DOCHOSTUIDBLCLK_DEFAULT = 0;
struct DOCHOSTUIINFO {
    DWORD dwFlags = 0;
    DWORD dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
};

using TNavigateComplete2Event =
    std::function<void(TObject* ASender, IDispatch* pDisp, const OleVariant& URL)>;

class TEmbeddedWB : public TWinControl {
    RTL_DECLARE_CLASS(TEmbeddedWB)
public:
    explicit TEmbeddedWB(TComponent* owner = nullptr);
    ~TEmbeddedWB() override;

    // Starts a navigation; the page appears and OnNavigateComplete2 runs from
    // the event loop. An empty location raises EOleException.
    void Navigate(const WideString& url);
    void Navigate(const std::string& url) { Navigate(UTF8ToWideString(url)); }
    // Through the history; nothing happens when there is no entry that way.
    void GoBack();
    void GoForward();
    // Loads the current entry again.
    void Refresh();

    // True from the start of a navigation until its page is complete; for a
    // folder, until its whole listing has arrived.
    bool Busy() const { return FBusy; }
    // The automation object with a reference the caller releases; it answers
    // IOleInPlaceActiveObject. Null once the control is being destroyed.
    IDispatch* Application() const;
    // The location of the current history entry, as OnNavigateComplete2 reports it.
    std::string LocationURL() const;
    const BrowserHistory& History() const { return FHistory; }

    // Letters whose Ctrl shortcut the host reports as handled, so that the
    // browser does not act on them ("N": no new window on Ctrl+N).
    const std::string& DisableCtrlShortcuts() const { return FDisableCtrlShortcuts; }
    void SetDisableCtrlShortcuts(std::string letters) {
        FDisableCtrlShortcuts = std::move(letters);
    }
    TUserInterfaceOptions UserInterfaceOptions() const { return FUserInterfaceOptions; }
    void SetUserInterfaceOptions(TUserInterfaceOptions options);
    // The host information: the flags of UserInterfaceOptions and the
    // default double-click.
    DOCHOSTUIINFO GetHostInfo() const;

    const TNavigateComplete2Event& OnNavigateComplete2() const { return FOnNavigateComplete2; }
    void SetOnNavigateComplete2(TNavigateComplete2Event handler) {
        FOnNavigateComplete2 = std::move(handler);
    }

    // The folder view now shown, or null.
    ShellFolderView* FolderView() const;
    // The page widget now shown (folder view, document or error page), or null.
    QWidget* Page() const { return FPage; }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What the in-place object's TranslateAccelerator answers for `msg`.
    HRESULT TranslateAccelerator(const MSG& msg);

private:
    void startLoad(const QString& location);
    void loadStep(unsigned generation, const QString& location);
    void showPage(QWidget* page);
    void applyBorders(QWidget* page) const;
    void navigateFromPage(const QString& location);

    BrowserHistory FHistory;
    bool FBusy = false;
    unsigned FGeneration = 0;
    QWidget* FPage = nullptr;
    QWidget* FArea = nullptr;
    TShellViewMode FFolderMode = TShellViewMode::Details;
    std::string FDisableCtrlShortcuts;
    TUserInterfaceOptions FUserInterfaceOptions;
    TNavigateComplete2Event FOnNavigateComplete2;
    BrowserAutomation* FAutomation = nullptr;
};
