// The message hook: queued keyboard and mouse input becomes window messages
// with the target window, virtual keys and Windows' lParam layout, offered
// before dispatch; a handled message is not delivered.
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "tests/forms/FormsTestSupport.h"
#include "ui/forms/AppEvnts.h"
#include "ui/forms/Buttons.h"
#include "ui/forms/ExtCtrls.h"
#include "ui/forms/InputMessages.h"
#include "ui/forms/StdCtrls.h"

namespace {

// Sends synthetic input with QTest to a plain Qt line edit or a control inside a form and checks
// which window messages the hook is offered. The fixture's handler stores each one in seen and
// takes its verdict from handles when a test has set it; the edit's text then tells whether the
// input was delivered. The table tests clear seen before each row, so a row is judged by its own
// input alone. The later tests cover key state, clicks and the order of several hooks.
class MessageHook : public FormsTest {
protected:
    void SetUp() override {
        Application->CreateForm(form);
        form->SetClientWidth(300);
        form->SetClientHeight(200);
        edit = new QLineEdit(form->Widget());
        edit->setGeometry(0, 100, 200, 24);
        events = new TApplicationEvents(form);
        events->SetOnMessage([this](TMsg& m, bool& handled) {
            seen.push_back(m);
            // While handles is empty the test only watches and every message goes on; calling an
            // empty std::function would throw.
            handled = handles && handles(m);
        });
        form->Show();
        Application->ProcessMessages();
    }
    // Keeps the key messages in order and drops the modifiers' own presses and releases. For Alt+X
    // the press of Alt would otherwise take the place of the X at msgs[0]. The modifier test is
    // limited to the up and down messages because in a character message wParam is a character
    // code.
    std::vector<TMsg> keyMessages() const {
        std::vector<TMsg> out;
        for (const TMsg& m : seen) {
            // Modifier keys come as messages of their own; they are not the case.
            const bool modifier =
                (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                 m.message == WM_SYSKEYUP) &&
                (m.wParam == VK_MENU || m.wParam == VK_SHIFT || m.wParam == VK_CONTROL);
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && !modifier)
                out.push_back(m);
        }
        return out;
    }

    TForm* form = nullptr;
    QLineEdit* edit = nullptr;
    TApplicationEvents* events = nullptr;
    std::vector<TMsg> seen;
    std::function<bool(const TMsg&)> handles;
};

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    UINT downMessage;
    WPARAM vk;
    std::uint32_t downLParam; // repeat 1, scan code, extended, context
    UINT charMessage;         // 0: no character message
    WPARAM character;
};

// In lParam the low word is the repeat count, bits 16 to 23 are the scan code, bit 24 marks an
// extended key and bit 29 means Alt is held down. So 0x014B0001 is one press of extended key 0x4B,
// and 0x202D0001 is 0x2D with Alt. F10 is a system key even without Alt, with the context bit
// clear.
const KeyCase keyCases[] = {
    {Qt::Key_A, Qt::NoModifier, WM_KEYDOWN, 'A', 0x001E0001, WM_CHAR, 'a'},
    {Qt::Key_Backspace, Qt::NoModifier, WM_KEYDOWN, VK_BACK, 0x000E0001, WM_CHAR, 8},
    {Qt::Key_Return, Qt::NoModifier, WM_KEYDOWN, VK_RETURN, 0x001C0001, WM_CHAR, 13},
    {Qt::Key_Left, Qt::NoModifier, WM_KEYDOWN, VK_LEFT, 0x014B0001, 0, 0}, // extended key
    {Qt::Key_Delete, Qt::NoModifier, WM_KEYDOWN, VK_DELETE, 0x01530001, 0, 0},
    {Qt::Key_F5, Qt::NoModifier, WM_KEYDOWN, VK_F1 + 4, 0x003F0001, 0, 0},
    {Qt::Key_F10, Qt::NoModifier, WM_SYSKEYDOWN, VK_F10, 0x00440001, 0, 0},
    {Qt::Key_X, Qt::AltModifier, WM_SYSKEYDOWN, 'X', 0x202D0001, WM_SYSCHAR, 'x'},
    {Qt::Key_5, Qt::KeypadModifier, WM_KEYDOWN, VK_NUMPAD0 + 5, 0x004C0001, WM_CHAR, '5'},
};

TEST_F(MessageHook, KeyPressAndReleaseBecomeKeyMessages) {
    for (const KeyCase& c : keyCases) {
        seen.clear();
        edit->setFocus();
        QTest::keyPress(edit, c.key, c.modifiers);
        QTest::keyRelease(edit, c.key, c.modifiers);
        const std::vector<TMsg> msgs = keyMessages();
        // Press, character and release, or press and release alone. The size is asserted because
        // the checks below index into the list.
        const size_t expected = c.charMessage ? 3 : 2;
        ASSERT_EQ(msgs.size(), expected) << c.vk;
        EXPECT_EQ(msgs[0].hwnd, form->Handle()); // the edit has no window of its own
        EXPECT_EQ(msgs[0].message, c.downMessage) << c.vk;
        EXPECT_EQ(msgs[0].wParam, c.vk);
        EXPECT_EQ(static_cast<std::uint32_t>(msgs[0].lParam), c.downLParam) << c.vk;
        if (c.charMessage) {
            EXPECT_EQ(msgs[1].message, c.charMessage);
            EXPECT_EQ(msgs[1].wParam, c.character);
        }
        const TMsg& up = msgs.back();
        // The release is of the same kind as the press. For A its lParam is 0x001E0001 |
        // 0xC0000000 = 0xC01E0001.
        EXPECT_EQ(up.message, c.downMessage == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP);
        EXPECT_EQ(up.wParam, c.vk);
        // Release: previous state and transition bits set.
        EXPECT_EQ(static_cast<std::uint32_t>(up.lParam), c.downLParam | 0xC0000000u) << c.vk;
    }
}

TEST_F(MessageHook, HandledMessagesAreNotDelivered) {
    edit->setFocus();
    // Matches the virtual key, which is the capital letter even though a small b is typed. Taking
    // the press is enough to keep the character out of the edit.
    handles = [](const TMsg& m) { return m.message == WM_KEYDOWN && m.wParam == 'B'; };
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(edit->text(), "ac");

    // Sent straight to a widget, not through the queue: not offered.
    seen.clear();
    QKeyEvent direct(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    // sendEvent calls the receiver at once, so the handler that still refuses B is not asked and
    // the b lands after the c.
    QApplication::sendEvent(edit, &direct);
    EXPECT_TRUE(keyMessages().empty());
    EXPECT_EQ(edit->text(), "acb");
}

TEST_F(MessageHook, MouseMessagesGoToTheWindowUnderThePointer) {
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 20, 100, 50);
    auto* image = new TImage(panel);
    image->SetParent(panel);
    image->SetBounds(3, 4, 40, 30);
    Application->ProcessMessages();

    struct MouseCase {
        QWidget* widget;
        QPoint at;
        HWND hwnd;
        int x, y; // in the target window's client area
    };
    // The image's point is shifted by its place in the panel: 2 + 3 = 5 and 2 + 4 = 6, the same
    // client point as in the panel's own row.
    const MouseCase cases[] = {
        {panel->Widget(), QPoint(5, 6), panel->Handle(), 5, 6},
        // The image has no window: its parent gets the message.
        {image->Widget(), QPoint(2, 2), panel->Handle(), 5, 6},
        {form->Widget(), QPoint(200, 10), form->Handle(), 200, 10},
    };
    for (const MouseCase& c : cases) {
        seen.clear();
        QTest::mouseClick(c.widget, Qt::LeftButton, Qt::ShiftModifier, c.at);
        std::vector<TMsg> clicks;
        for (const TMsg& m : seen) {
            if (m.message != WM_MOUSEMOVE)
                clicks.push_back(m);
        }
        ASSERT_EQ(clicks.size(), 2u);
        EXPECT_EQ(clicks[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(clicks[0].hwnd, c.hwnd);
        // A press lists its own button in wParam; by the release the button is up and only Shift
        // remains.
        EXPECT_EQ(clicks[0].wParam, MK_LBUTTON | MK_SHIFT);
        EXPECT_EQ(clicks[0].lParam, MAKELPARAM(c.x, c.y));
        const QPoint global = c.widget->mapToGlobal(c.at);
        EXPECT_EQ(clicks[0].pt, Point(global.x(), global.y()));
        EXPECT_EQ(clicks[1].message, WM_LBUTTONUP);
        EXPECT_EQ(clicks[1].wParam, MK_SHIFT);
    }
}

TEST_F(MessageHook, KeyStateIsThatOfTheMessageBeingOffered) {
    struct Seen {
        WPARAM key;
        bool ctrl, shift, keyItself;
    };
    std::vector<Seen> states;
    handles = [&](const TMsg& m) {
        // Sampled while the message is on offer. GetKeyState is negative when the key is down.
        if (m.message == WM_KEYDOWN && m.wParam == 'N')
            states.push_back({m.wParam, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0,
                              GetKeyState('N') < 0});
        return false;
    };
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_N, Qt::NoModifier);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].ctrl);
    EXPECT_FALSE(states[0].shift);
    EXPECT_TRUE(states[0].keyItself);
    EXPECT_FALSE(states[1].ctrl);
    EXPECT_TRUE(states[1].keyItself);
    EXPECT_EQ(GetKeyState('N'), 0); // released since
}

TEST_F(MessageHook, ClickRunsOnClickOnceAndNotWhenDisabled) {
    auto* button = new TButton(form);
    auto* speed = new TSpeedButton(form);
    auto* panel = new TPanel(form);
    TControl* controls[] = {button, speed, panel};
    int x = 0;
    for (TControl* c : controls) {
        c->SetParent(form);
        c->SetBounds(x, 0, 40, 30);
        x += 50;
    }
    Application->ProcessMessages();
    for (TControl* c : controls) {
        int clicks = 0;
        // Counts into a local of this pass, so it may run only within the pass; the control is
        // disabled before that ends.
        c->SetOnClick([&](TObject* sender) {
            EXPECT_EQ(sender, c);
            ++clicks;
        });
        QTest::mouseClick(c->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        EXPECT_EQ(clicks, 1) << c->ClassName();
        c->SetEnabled(false);
        QTest::mouseClick(c->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        EXPECT_EQ(clicks, 1) << c->ClassName();
    }
}

TEST_F(MessageHook, EveryHookSeesTheMessageUntilOneHandlesIt) {
    std::vector<std::string> order;
    Application->SetOnMessage([&](TMsg&, bool&) { order.push_back("application"); });
    auto* second = new TApplicationEvents(form);
    // Handling the press stops the third hook and also the delivery, so the edit stays empty.
    second->SetOnMessage([&](TMsg&, bool& handled) {
        order.push_back("second");
        handled = true;
    });
    auto* third = new TApplicationEvents(form);
    third->SetOnMessage([&](TMsg&, bool&) { order.push_back("third"); });
    edit->setFocus();
    QTest::keyPress(edit, Qt::Key_Q);
    // The application outlives the test and its handler refers to the local list, so it is removed
    // here.
    Application->SetOnMessage(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"application", "second"}));
    EXPECT_EQ(edit->text(), "");
}

// Modifiers and buttons map once, to both forms the messages and events use.
TEST(HeldState, QtModifiersAndButtonsAsShiftStateAndMouseKeyState) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButtons buttons;
        TShiftState shift;
        WPARAM mouseKey;
    };
    const Case cases[] = {
        {Qt::NoModifier, Qt::NoButton, 0, 0},
        {Qt::ShiftModifier, Qt::LeftButton, ssShift | ssLeft, MK_SHIFT | MK_LBUTTON},
        {Qt::ControlModifier, Qt::RightButton, ssCtrl | ssRight, MK_CONTROL | MK_RBUTTON},
        {Qt::AltModifier, Qt::MiddleButton, ssAlt | ssMiddle, MK_MBUTTON}, // no MK_ for Alt
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier,
         Qt::LeftButton | Qt::RightButton | Qt::BackButton,
         ssShift | ssCtrl | ssAlt | ssLeft | ssRight,
         MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_RBUTTON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftStateFromQt(c.modifiers, c.buttons), c.shift) << c.modifiers << c.buttons;
        EXPECT_EQ(MouseKeyStateFromQt(c.modifiers, c.buttons), c.mouseKey)
            << c.modifiers << c.buttons;
    }
}

} // namespace
