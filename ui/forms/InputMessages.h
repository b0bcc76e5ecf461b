// Qt keyboard and mouse events as the window messages the message hook sees.
#pragma once

#include <Qt>

#include "ui/forms/Controls.h"
#include "ui/forms/Windows.h"

class QEvent;
class QWidget;

// Translates an input event for `receiver` into up to two messages (a key
// press with text gives WM_KEYDOWN and WM_CHAR); returns how many.
int TranslateInputEvent(QWidget* receiver, const QEvent* event, TMsg out[], int capacity);

// While it lives, GetKeyState answers as of `event` (which it also records
// in the table of keys held down).
class InputStateScope {
public:
    explicit InputStateScope(const QEvent* event);
    ~InputStateScope();
    InputStateScope(const InputStateScope&) = delete;
    InputStateScope& operator=(const InputStateScope&) = delete;

private:
    bool FPrevious;
};

// The virtual-key code of a Qt key (0 when it has none); `keypad` for keys of
// the numeric keypad.
WORD VirtualKeyFromQtKey(int qtKey, bool keypad);

// The Qt modifiers and mouse buttons held, as the shift state of control
// events (ssShift, ssCtrl, ssAlt, ssLeft…) and as the key state of mouse
// messages (MK_SHIFT, MK_CONTROL, MK_LBUTTON…; they carry no Alt).
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
WPARAM MouseKeyStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
