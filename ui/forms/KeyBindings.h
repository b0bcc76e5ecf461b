// Key tables: a program's own keys as rows of key, modifiers and action,
// matched against the key-down messages the message hook sees.
#pragma once

#include <functional>
#include <span>

#include "ui/forms/Controls.h"

struct TKeyBinding {
    WORD key;          // virtual-key code
    TShiftState shift; // exactly these of ssShift, ssCtrl, ssAlt
    std::function<void()> action;
};

// The modifiers held as of the message being handled.
TShiftState ModifierState();

// Runs the row that matches a WM_KEYDOWN (or WM_SYSKEYDOWN) message; true
// when one did.
bool DispatchKeyBinding(const TMsg& msg, std::span<const TKeyBinding> table);
