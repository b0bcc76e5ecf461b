// Translation of Qt input events into Windows-style messages: virtual keys,
// the key-message lParam (repeat count, scan code, extended, context,
// previous state, transition) and the mouse messages' key state and points.
#include "ui/forms/InputMessages.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <array>

namespace {

// Each modifier and button once: what it is in Qt, in a shift state and in
// a mouse message's key state.
struct HeldStateRow {
    Qt::KeyboardModifier modifier;
    Qt::MouseButton button;
    TShiftState shift;
    WPARAM mouseKey;
};
constexpr HeldStateRow kHeldStates[] = {
    {Qt::ShiftModifier, Qt::NoButton, ssShift, MK_SHIFT},
    {Qt::ControlModifier, Qt::NoButton, ssCtrl, MK_CONTROL},
    {Qt::AltModifier, Qt::NoButton, ssAlt, 0},
    {Qt::NoModifier, Qt::LeftButton, ssLeft, MK_LBUTTON},
    {Qt::NoModifier, Qt::RightButton, ssRight, MK_RBUTTON},
    {Qt::NoModifier, Qt::MiddleButton, ssMiddle, MK_MBUTTON},
};

bool held(const HeldStateRow& row, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    return row.modifier != Qt::NoModifier ? modifiers.testFlag(row.modifier)
                                          : buttons.testFlag(row.button);
}

// One row of a lookup searched by qtKey. Several Qt keys may share one virtual key: Key_Semicolon
// and Key_Colon both give VK_OEM_1, because Qt reports the shifted symbol while the virtual key
// stands for the physical key.
struct KeyRow {
    int qtKey;
    WORD vk;
};

// Keys whose virtual-key code is not their character code.
constexpr KeyRow keyTable[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Back, VK_BROWSER_BACK},
    {Qt::Key_Forward, VK_BROWSER_FORWARD},
    // US-layout punctuation, shifted or not, on the key that carries it.
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// Searched only when the event carries the keypad modifier, and before keyTable, since the same Qt
// keys mean something else on the main block: Key_Asterisk is VK_MULTIPLY here but '8' there.
// Keypad keys without a row, such as Home, fall through to keyTable.
constexpr KeyRow keypadTable[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Comma, VK_DECIMAL}, {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Enter, VK_RETURN},
};

// The extended flag tells apart keys that share a scan code: 0x35 is VK_OEM_2 when plain and
// VK_DIVIDE when extended, 0x37 is VK_MULTIPLY or VK_SNAPSHOT.
struct ScanRow {
    WORD vk;
    BYTE scan;
    bool extended;
};

// Set-1 scan codes of a US keyboard, for events without a native code.
constexpr ScanRow scanTable[] = {
    {VK_ESCAPE, 0x01, false},     {'1', 0x02, false},        {'2', 0x03, false},
    {'3', 0x04, false},           {'4', 0x05, false},        {'5', 0x06, false},
    {'6', 0x07, false},           {'7', 0x08, false},        {'8', 0x09, false},
    {'9', 0x0A, false},           {'0', 0x0B, false},        {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false},   {VK_BACK, 0x0E, false},    {VK_TAB, 0x0F, false},
    {'Q', 0x10, false},           {'W', 0x11, false},        {'E', 0x12, false},
    {'R', 0x13, false},           {'T', 0x14, false},        {'Y', 0x15, false},
    {'U', 0x16, false},           {'I', 0x17, false},        {'O', 0x18, false},
    {'P', 0x19, false},           {VK_OEM_4, 0x1A, false},   {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false},     {VK_CONTROL, 0x1D, false}, {'A', 0x1E, false},
    {'S', 0x1F, false},           {'D', 0x20, false},        {'F', 0x21, false},
    {'G', 0x22, false},           {'H', 0x23, false},        {'J', 0x24, false},
    {'K', 0x25, false},           {'L', 0x26, false},        {VK_OEM_1, 0x27, false},
    {VK_OEM_7, 0x28, false},      {VK_OEM_3, 0x29, false},   {VK_SHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false},      {'Z', 0x2C, false},        {'X', 0x2D, false},
    {'C', 0x2E, false},           {'V', 0x2F, false},        {'B', 0x30, false},
    {'N', 0x31, false},           {'M', 0x32, false},        {VK_OEM_COMMA, 0x33, false},
    {VK_OEM_PERIOD, 0x34, false}, {VK_OEM_2, 0x35, false},   {VK_MULTIPLY, 0x37, false},
    {VK_MENU, 0x38, false},       {VK_SPACE, 0x39, false},   {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false},         {VK_F1 + 1, 0x3C, false},  {VK_F1 + 2, 0x3D, false},
    {VK_F1 + 3, 0x3E, false},     {VK_F1 + 4, 0x3F, false},  {VK_F1 + 5, 0x40, false},
    {VK_F1 + 6, 0x41, false},     {VK_F1 + 7, 0x42, false},  {VK_F1 + 8, 0x43, false},
    {VK_F10, 0x44, false},        {VK_NUMLOCK, 0x45, false}, {VK_SCROLL, 0x46, false},
    {VK_SUBTRACT, 0x4A, false},   {VK_ADD, 0x4E, false},     {VK_DECIMAL, 0x53, false},
    {VK_F1 + 10, 0x57, false},    {VK_F1 + 11, 0x58, false}, {VK_DIVIDE, 0x35, true},
    {VK_HOME, 0x47, true},        {VK_UP, 0x48, true},       {VK_PRIOR, 0x49, true},
    {VK_LEFT, 0x4B, true},        {VK_RIGHT, 0x4D, true},    {VK_END, 0x4F, true},
    {VK_DOWN, 0x50, true},        {VK_NEXT, 0x51, true},     {VK_INSERT, 0x52, true},
    {VK_DELETE, 0x53, true},      {VK_LWIN, 0x5B, true},     {VK_RWIN, 0x5C, true},
    {VK_APPS, 0x5D, true},        {VK_SNAPSHOT, 0x37, true}, {VK_PAUSE, 0x45, false},
};

// Linux evdev codes (X keycode - 8) of the extended keys; the others equal
// their set-1 scan code.
struct EvdevRow {
    // The key to search by, with the 8 already subtracted from the X keycode.
    quint32 evdev;
    BYTE scan;
};
// Every code here is below 0x80, so this table must be searched before the rule that takes an
// evdev code as its own scan code; otherwise 103 (Up) would come out as 0x67 instead of extended
// 0x48.
constexpr EvdevRow evdevExtended[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
    {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50},
    {109, 0x51}, {110, 0x52}, {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
};

// Fills scan and extended from the best source at hand: the native code of the event, then the
// keypad digit positions, then scanTable by virtual key. When none of them knows the key, the
// result stays 0 and not extended.
void scanCodeOf(const QKeyEvent* e, WORD vk, bool keypad, BYTE& scan, bool& extended) {
    scan = 0;
    extended = false;
    const quint32 native = e->nativeScanCode();
    // Codes up to 8 count as no native code, which also keeps the unsigned subtraction below from
    // wrapping to a huge value.
    if (native > 8) {
        const quint32 evdev = native - 8;
        for (const EvdevRow& r : evdevExtended) {
            if (r.evdev == evdev) {
                scan = r.scan;
                extended = true;
                return;
            }
        }
        // Example: the A key has X keycode 38, so evdev 30, which is 0x1E, its set-1 code. Larger
        // codes do not fit the 7-bit range and go on to the lookups by virtual key.
        if (evdev < 0x80) {
            scan = static_cast<BYTE>(evdev);
            return;
        }
    }
    // Keypad digits have no rows in scanTable. The array is indexed by digit, so VK_NUMPAD0 + 5
    // gives 0x4C, the middle key of the pad.
    if (keypad && vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        static constexpr BYTE pad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        scan = pad[vk - VK_NUMPAD0];
        return;
    }
    for (const ScanRow& r : scanTable) {
        if (r.vk == vk) {
            scan = r.scan;
            // The keypad's Enter is the extended Return.
            extended = r.extended || (keypad && vk == VK_RETURN);
            return;
        }
    }
}

// Relies on the Windows numbering, where each button's down, up and double-click messages are
// consecutive: WM_LBUTTONDOWN is 0x201, its release 0x202, its double click 0x203. Returns 0 for a
// button without a message here, which the caller takes as nothing to send.
UINT buttonMessage(Qt::MouseButton b, QEvent::Type type) {
    int base;
    switch (b) {
    case Qt::LeftButton:
        base = WM_LBUTTONDOWN;
        break;
    case Qt::RightButton:
        base = WM_RBUTTONDOWN;
        break;
    case Qt::MiddleButton:
        base = WM_MBUTTONDOWN;
        break;
    default:
        return 0;
    }
    if (type == QEvent::MouseButtonRelease)
        return static_cast<UINT>(base + 1);
    if (type == QEvent::MouseButtonDblClick)
        return static_cast<UINT>(base + 2);
    return static_cast<UINT>(base);
}

// Keeps the low 32 bits of Qt's timestamp, so the value wraps as a Windows message time does. An
// event with timestamp 0, such as a synthesized one, gets the current tick count instead.
DWORD timeOf(const QInputEvent* e) {
    const quint64 t = e->timestamp();
    return t ? static_cast<DWORD>(t) : MessageTickCount();
}

// What GetKeyState answers from.
struct KeyboardState {
    // Indexed by virtual key and updated only by the key events that pass through InputStateScope;
    // GetKeyState reads it for keys other than the modifiers and mouse buttons.
    std::array<bool, 256> down{};
    // While true, GetKeyState answers from modifiers and buttons below, as they were at the event;
    // otherwise it asks Qt.
    bool inEvent = false;
    Qt::KeyboardModifiers modifiers;
    Qt::MouseButtons buttons;
    WORD releasedModifier = 0; // the modifier key whose release is being handled
};

// The single state shared by InputStateScope, which writes it, and GetKeyState, which reads it; it
// is created on first use.
KeyboardState& keyboard() {
    static KeyboardState k;
    return k;
}

} // namespace

InputStateScope::InputStateScope(const QEvent* event) : FPrevious(keyboard().inEvent) {
    KeyboardState& k = keyboard();
    k.inEvent = true;
    k.releasedModifier = 0;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* e = static_cast<const QKeyEvent*>(event);
        const WORD vk = VirtualKeyFromQtKey(e->key(), e->modifiers() & Qt::KeypadModifier);
        const bool press = event->type() == QEvent::KeyPress;
        if (vk != 0)
            k.down[vk] = press;
        k.modifiers = e->modifiers();
        // A modifier's own press already counts it; its release no longer does.
        if (press && vk == VK_SHIFT)
            k.modifiers |= Qt::ShiftModifier;
        if (press && vk == VK_CONTROL)
            k.modifiers |= Qt::ControlModifier;
        if (press && vk == VK_MENU)
            k.modifiers |= Qt::AltModifier;
        if (!press && (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU))
            k.releasedModifier = vk;
        k.buttons = QGuiApplication::mouseButtons();
    } else if (const auto* e = dynamic_cast<const QSinglePointEvent*>(event)) {
        k.modifiers = e->modifiers();
        k.buttons = e->buttons();
    }
}

InputStateScope::~InputStateScope() {
    keyboard().inEvent = FPrevious;
}

// Returns -32768 (0x8000 as a SHORT) for a key that is down and 0 otherwise, so both a test for a
// negative value and a test of the high bit work.
SHORT GetKeyState(int virtualKey) {
    const KeyboardState& k = keyboard();
    const Qt::KeyboardModifiers mods =
        k.inEvent ? k.modifiers : QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = k.inEvent ? k.buttons : QGuiApplication::mouseButtons();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = (mods & Qt::ShiftModifier) && k.releasedModifier != VK_SHIFT;
        break;
    case VK_CONTROL:
        down = (mods & Qt::ControlModifier) && k.releasedModifier != VK_CONTROL;
        break;
    case VK_MENU:
        down = (mods & Qt::AltModifier) && k.releasedModifier != VK_MENU;
        break;
    case VK_LBUTTON:
        down = buttons & Qt::LeftButton;
        break;
    case VK_RBUTTON:
        down = buttons & Qt::RightButton;
        break;
    case VK_MBUTTON:
        down = buttons & Qt::MiddleButton;
        break;
    default:
        // The range test comes first because the caller may pass any int, and the array has 256
        // entries; a code outside it reads as up.
        down = virtualKey >= 0 && virtualKey < 256 && k.down[static_cast<size_t>(virtualKey)];
    }
    return down ? static_cast<SHORT>(0x8000) : SHORT(0);
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    for (const HeldStateRow& row : kHeldStates)
        if (held(row, modifiers, buttons))
            s |= row.shift;
    return s;
}

WPARAM MouseKeyStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    WPARAM s = 0;
    for (const HeldStateRow& row : kHeldStates)
        if (held(row, modifiers, buttons))
            s |= row.mouseKey;
    return s;
}

// Tries the keypad meaning first, then characters, function keys and keyTable; returns 0 when
// nothing matches. The keypad test must lead: Key_5 is VK_NUMPAD0 + 5 = 0x65 with the keypad flag,
// but 0x35 without it.
WORD VirtualKeyFromQtKey(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<WORD>(VK_NUMPAD0 + (qtKey - Qt::Key_0));
        for (const KeyRow& r : keypadTable) {
            if (r.qtKey == qtKey)
                return r.vk;
        }
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<WORD>(qtKey); // Qt's codes are the upper-case ASCII ones
    // Both ranges are contiguous and in the same order, so F10 becomes VK_F1 + 9.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyRow& r : keyTable) {
        if (r.qtKey == qtKey)
            return r.vk;
    }
    return 0;
}

int TranslateInputEvent(QWidget* receiver, const QEvent* event, TMsg out[], int capacity) {
    if (!receiver || capacity < 2)
        return 0;
    const HWND target = WindowFromWidget(receiver);
    QWidget* targetWidget = target ? WidgetFromHandle(target) : receiver;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* e = static_cast<const QKeyEvent*>(event);
        const bool keypad = e->modifiers() & Qt::KeypadModifier;
        const WORD vk = VirtualKeyFromQtKey(e->key(), keypad);
        const bool alt =
            (e->modifiers() & Qt::AltModifier) && !(e->modifiers() & Qt::ControlModifier);
        const bool press = event->type() == QEvent::KeyPress;
        BYTE scan = 0;
        bool extended = false;
        scanCodeOf(e, vk, keypad, scan, extended);
        // Bits 0-15 repeat count, 16-23 scan code, 24 extended, 29 Alt held,
        // 30 key was down before, 31 key is being released.
        std::uint32_t lp = 1u | (std::uint32_t(scan) << 16);
        if (extended)
            lp |= 1u << 24;
        if (alt)
            lp |= 1u << 29;
        if (!press || e->isAutoRepeat())
            lp |= 1u << 30;
        if (!press)
            lp |= 1u << 31;
        const bool system =
            alt || vk == VK_F10 || (vk == VK_MENU && !(e->modifiers() & Qt::ControlModifier));
        TMsg m;
        m.hwnd = target;
        m.message =
            press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = vk;
        m.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(lp));
        m.time = timeOf(e);
        const QPoint cursor = QCursor::pos();
        m.pt = Point(cursor.x(), cursor.y());
        if (vk == 0 && e->text().isEmpty())
            return 0;
        int n = 0;
        if (vk != 0)
            out[n++] = m;
        if (press && !e->text().isEmpty()) {
            // The character of the key press, as TranslateMessage would post it.
            TMsg c = m;
            c.message = alt ? WM_SYSCHAR : WM_CHAR;
            c.wParam = e->text().at(0).unicode();
            out[n++] = c;
        }
        return n;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* e = static_cast<const QMouseEvent*>(event);
        TMsg m;
        m.hwnd = target;
        if (event->type() == QEvent::MouseMove)
            m.message = WM_MOUSEMOVE;
        else
            m.message = buttonMessage(e->button(), event->type());
        if (m.message == 0)
            return 0;
        // Client coordinates of the window the message goes to.
        const QPoint local = receiver->mapTo(targetWidget, e->position().toPoint());
        m.wParam = MouseKeyStateFromQt(e->modifiers(), e->buttons());
        m.lParam = MAKELPARAM(local.x(), local.y());
        m.time = timeOf(e);
        const QPoint g = e->globalPosition().toPoint();
        m.pt = Point(g.x(), g.y());
        out[0] = m;
        return 1;
    }
    case QEvent::Wheel: {
        const auto* e = static_cast<const QWheelEvent*>(event);
        const QPoint delta = e->angleDelta();
        TMsg m;
        m.hwnd = target;
        const bool horizontal = delta.y() == 0 && delta.x() != 0;
        m.message = horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
        const int d = horizontal ? delta.x() : delta.y();
        m.wParam =
            MAKEWPARAM(static_cast<int>(MouseKeyStateFromQt(e->modifiers(), e->buttons())), d);
        const QPoint g = e->globalPosition().toPoint();
        m.lParam = MAKELPARAM(g.x(), g.y()); // wheel messages carry screen points
        m.time = timeOf(e);
        m.pt = Point(g.x(), g.y());
        out[0] = m;
        return 1;
    }
    default:
        return 0;
    }
}
