// The message box: its flags and results, the request a presenter shows,
// and the Qt box that shows it by default.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/forms/Windows.h"

// Message-box flags and results.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What a message box shows.
struct TMessageBoxRequest {
    std::string Caption;
    std::string Text;
    UINT Flags = MB_OK;
    // The window that owns the box (the active window), or null.
    HWND Owner = nullptr;
};
// Shows a modal box and returns the button pressed (IDOK…).
using TMessageBoxPresenter = std::function<int(const TMessageBoxRequest&)>;

class QMessageBox;
// The Qt box for a request, not yet shown: modal, owned by the request's
// owner, a dialog whose title bar has the close box and no minimise or
// maximise box. Needs the Qt application.
std::unique_ptr<QMessageBox> CreateQtMessageBox(const TMessageBoxRequest& r);

// Shows the request in the Qt box and returns the button pressed; without
// the Qt application, prints it on standard error and returns IDOK.
int ShowQtMessageBox(const TMessageBoxRequest& r);
