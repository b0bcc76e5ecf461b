// Matching key-down messages against a key table.
#include "ui/forms/KeyBindings.h"

// Runs the action of the first table row whose key and modifiers both equal those of a key-down
// message; the match is exact, so an ssCtrl row stays idle while Shift is held too.
TShiftState ModifierState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0)
        s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

bool DispatchKeyBinding(const TMsg& msg, std::span<const TKeyBinding> table) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    const TShiftState shift = ModifierState();
    for (const TKeyBinding& row : table) {
        if (row.key == msg.wParam && row.shift == shift) {
            row.action();
            return true;
        }
    }
    return false;
}
