// The window-handle model: class names, the window tree, style words,
// message handlers, and handles that die with their widgets.
#include <QWidget>

#include "tests/forms/FormsTestSupport.h"
#include "ui/forms/ExtCtrls.h"
#include "ui/forms/StdCtrls.h"

namespace {

// Builds small window trees from controls and bare Qt widgets, reads them back through the handle
// functions, then destroys widgets and checks that their handles stop answering. This form class
// answers 7 to every message without calling the base, so a test can tell that its override was
// reached, and it keeps the low word of wParam from each WM_COMMAND. The tree follows the widget
// parents, while lifetime also depends on the component owner, which the last test keeps apart
// from the parent.
class TCommandForm : public TForm {
    RTL_DECLARE_CLASS(TCommandForm)
public:
    using TForm::TForm;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND)
            Commands.push_back(LOWORD(static_cast<DWORD>(wParam)));
        return 7;
    }
    std::vector<WORD> Commands;
};

} // namespace

RTL_IMPLEMENT_CLASS(TCommandForm, TForm)

namespace {

TEST_F(FormsTest, ControlsAreWindowsNamedAfterTheirClass) {
    TCommandForm* form = nullptr;
    Application->CreateForm(form);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    auto* button = new TButton(form);
    button->SetParent(panel);
    auto* combo = new TComboBox(form);
    combo->SetParent(panel);
    auto* image = new TImage(form);
    image->SetParent(form);

    EXPECT_EQ(WindowClassName(form->Handle()), "TCommandForm");
    EXPECT_EQ(WindowClassName(panel->Handle()), "TPanel");
    EXPECT_EQ(WindowClassName(button->Handle()), "TButton");
    EXPECT_EQ(WindowClassName(combo->Handle()), "TComboBox");
    EXPECT_EQ(WindowParent(form->Handle()), nullptr);
    EXPECT_EQ(WindowParent(button->Handle()), panel->Handle());
    // Children are listed in the order they were created.
    EXPECT_EQ(WindowChildren(panel->Handle()),
              (std::vector<HWND>{button->Handle(), combo->Handle()}));
    // The image has no window: its messages go to the form's.
    EXPECT_EQ(WindowChildren(form->Handle()), std::vector<HWND>{panel->Handle()});
    // The image resolves to the window of the form that contains it.
    EXPECT_EQ(WindowFromWidget(image->Widget()), form->Handle());
    EXPECT_TRUE(IsDescendantWindow(form->Handle(), combo->Handle()));
    EXPECT_FALSE(IsDescendantWindow(panel->Handle(), form->Handle()));
    EXPECT_TRUE(WindowLongValue(button->Handle(), GWL_STYLE) & WS_CHILD);
    EXPECT_FALSE(WindowLongValue(form->Handle(), GWL_STYLE) & WS_CHILD);

    EXPECT_EQ(CallWindowMessageHandler(form->Handle(), WM_COMMAND, 0x704B, 0), 7);
    EXPECT_EQ(form->Commands, std::vector<WORD>{0x704B});
}

TEST_F(FormsTest, InnerWindowsOfOtherLayersJoinTheTree) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    // A wrapper widget without a handle sits between the form and the view.
    auto* wrapper = new QWidget(form->Widget());
    auto* view = new QWidget(wrapper);
    auto* list = new QWidget(view);
    // Gives a bare widget a window; the parent found for it is the nearest ancestor with a handle,
    // so the wrapper is skipped.
    HWND hView = RegisterWindowHandle(view, "SHELLDLL_DefView");
    HWND hList = RegisterWindowHandle(list, "SysListView32", WS_CHILD | 0x4000);
    EXPECT_EQ(WindowParent(hView), form->Handle());
    EXPECT_EQ(WindowChildren(form->Handle()), std::vector<HWND>{hView});
    EXPECT_EQ(WindowChildren(hView), std::vector<HWND>{hList});

    StoreWindowLongValue(hList, GWL_STYLE, WindowLongValue(hList, GWL_STYLE) & ~0x4000);
    EXPECT_EQ(WindowLongValue(hList, GWL_STYLE), WS_CHILD);
    std::vector<UINT> received;
    SetWindowMessageHandler(hList, [&](HWND, UINT m, WPARAM, LPARAM) {
        received.push_back(m);
        // Differs from the 0 that a dead handle gives below.
        return LRESULT(1);
    });
    EXPECT_EQ(CallWindowMessageHandler(hList, WM_STYLECHANGED, GWL_STYLE, 0), 1);
    EXPECT_EQ(received, std::vector<UINT>{WM_STYLECHANGED});

    // Qt deletes list along with its parent view, so both handles go; the wrapper stays but has
    // none to list.
    delete view; // the handles die with their widgets
    EXPECT_FALSE(IsWindowHandle(hView));
    EXPECT_FALSE(IsWindowHandle(hList));
    EXPECT_EQ(WindowClassName(hList), "");
    EXPECT_EQ(CallWindowMessageHandler(hList, WM_COMMAND, 0, 0), 0);
    EXPECT_TRUE(WindowChildren(form->Handle()).empty());
}

TEST_F(FormsTest, FreeingAParentLeavesControlsOwnedElsewhereUsable) {
    auto* owner = new TComponent();
    TForm* form = nullptr;
    Application->CreateForm(form);
    // Owned by one object and parented to another, so freeing the form must detach the button and
    // not delete it.
    auto* button = new TButton(owner);
    button->SetParent(form);
    // Kept as a value because the form object is gone when the handle is checked.
    HWND formHandle = form->Handle();
    Application->DestroyForms();
    EXPECT_FALSE(IsWindowHandle(formHandle));
    EXPECT_EQ(button->Parent(), nullptr);
    button->SetCaption("still here");
    EXPECT_TRUE(IsWindowHandle(button->Handle()));
    // The owner frees the button, which the form's destruction left alive.
    delete owner;
}

} // namespace
