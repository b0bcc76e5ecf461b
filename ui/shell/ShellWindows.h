// The window functions over the forms' window objects, and the Windows-version
// test that programs use to pick between the older and newer shell commands.
#pragma once

#include "base/gdi/WinTypes.h"
#include "ui/forms/Windows.h"

using LPCWSTR = const WCHAR*;

// The first direct child of `parent` after `childAfter` (null: from the
// first) whose class name is `className` and whose title is `windowName`;
// a null name matches any. Null when there is none.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
// Calls the window's procedure and returns its result; 0 for a dead handle.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// GWL_STYLE or GWL_EXSTYLE; 0 for other indices or a dead handle.
LONG GetWindowLongW(HWND window, int index);
// Stores the word and returns the old one; a style change is announced to
// the window with WM_STYLECHANGING and WM_STYLECHANGED.
LONG SetWindowLongW(HWND window, int index, LONG newLong);
// True when `window` is a child or a deeper descendant of `parent`.
BOOL IsChild(HWND parent, HWND window);

// The Windows version the program sees: 10.0 unless the environment variable
// FOLIUM_WINDOWS_VERSION ("5.1", "6") names another.
int Win32MajorVersion();
int Win32MinorVersion();
// True when that version is `major`.`minor` or later.
bool CheckWin32Version(int major, int minor = 0);
