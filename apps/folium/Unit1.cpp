// Folium's main window: layout, view-mode list, navigation and key routing.
// The browser's windows are reached only through the window functions.

#include "apps/folium/Unit1.h"

#include "base/rtl/Strings.h"
#include "ui/forms/KeyBindings.h"
#include "ui/shell/ShellWindows.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

TForm1* Form1 = nullptr;

RTL_IMPLEMENT_CLASS(TForm1, TForm)

namespace {

constexpr TFontCharset kShiftJisCharset = 128;

// One line of the view-mode list: FormCreate shows text in ComboBox1 and stores commandId as the
// item's object value, from which ComboBox1Change reads it back.
struct ViewModeItem {
    const char* text;
    UINT commandId;
};

// Shell 6 and later.
constexpr ViewModeItem kNewerViewModes[] = {
    {"特大アイコン", 28749}, {"大アイコン", 28751},
    {"中アイコン", 28750},   {"小アイコン", 28752},
    {"一覧", 28753},         {"詳細", 28747},
    {"並べて表示", 28748},   {"ファイル名を非表示", 28727},
};
// Earlier shells.
constexpr ViewModeItem kOlderViewModes[] = {
    {"写真", 28719},     {"縮小版", 28717}, {"並べて表示", 28718},
    {"アイコン", 28713}, {"一覧", 28715},   {"詳細", 28716},
};

// These two ids must stay equal to the ids of the 詳細 rows in the tables above, since
// ComboBox1Change compares against them to decide whether column headers are shown.
constexpr UINT kDetailsCommand = 28747;
constexpr UINT kOlderDetailsCommand = 28716;

} // namespace

// Builds the whole window in code, with the form passed as owner of each control. Every event
// handler is a lambda that captures this and forwards to the method of the matching name.
TForm1::TForm1(TComponent* owner) : TForm(owner) {
    SetName("Form1");
    SetCaption("Form1");
    SetBorderIcons({biSystemMenu});
    SetBorderStyle(bsSizeable);
    SetColor(clBtnFace);
    Font()->SetName("ＭＳ Ｐゴシック");
    // A negative height asks for the height of the characters without internal leading: 12 pixels,
    // which is 9 points at 96 dpi.
    Font()->SetHeight(-12);
    Font()->SetCharset(kShiftJisCharset);
    SetPosition(poMainFormCenter);
    SetClientWidth(415);
    SetClientHeight(287);

    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetAlign(alTop);
    Panel1->SetHeight(34);
    Panel1->SetCaption("");
    Panel1->SetTabOrder(0);

    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetParent(Panel1);
    Button1->SetBounds(24, 5, 75, 25);
    Button1->SetCaption("Button1");
    Button1->SetTabOrder(0);
    Button1->SetOnClick([this](TObject* sender) { Button1Click(sender); });

    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->SetName("SpeedButton1");
    SpeedButton1->SetParent(Panel1);
    SpeedButton1->SetBounds(105, 6, 23, 22);
    SpeedButton1->SetCaption("←");
    SpeedButton1->SetOnClick([this](TObject* sender) { SpeedButton1Click(sender); });

    SpeedButton2 = new TSpeedButton(this);
    SpeedButton2->SetName("SpeedButton2");
    SpeedButton2->SetParent(Panel1);
    SpeedButton2->SetBounds(129, 6, 23, 22);
    SpeedButton2->SetCaption("→");
    SpeedButton2->SetOnClick([this](TObject* sender) { SpeedButton2Click(sender); });

    ComboBox1 = new TComboBox(this);
    ComboBox1->SetName("ComboBox1");
    ComboBox1->SetParent(Panel1);
    ComboBox1->SetStyle(csOwnerDrawFixed);
    ComboBox1->SetItemHeight(18);
    // Twelve rows are more than the longer table's eight entries, so the open list needs no
    // scrolling.
    ComboBox1->SetDropDownCount(12);
    // The height passed is the one the box already has, so this sets its place and width alone.
    ComboBox1->SetBounds(159, 6, 145, ComboBox1->Height());
    ComboBox1->SetTabOrder(1);
    ComboBox1->SetOnChange([this](TObject* sender) { ComboBox1Change(sender); });

    EmbeddedWB1 = new TEmbeddedWB(this);
    EmbeddedWB1->SetName("EmbeddedWB1");
    EmbeddedWB1->SetParent(this);
    EmbeddedWB1->SetTop(34);
    EmbeddedWB1->SetAlign(alClient);
    EmbeddedWB1->SetTabOrder(1);
    EmbeddedWB1->SetDisableCtrlShortcuts("N");
    EmbeddedWB1->SetUserInterfaceOptions(
        {DontUse3DBorders, EnablesFormsAutoComplete, EnableThemes, EnableWindowedControls});
    EmbeddedWB1->SetOnNavigateComplete2(
        [this](TObject* sender, IDispatch* pDisp, const OleVariant& URL) {
            EmbeddedWB1NavigateComplete2(sender, pDisp, URL);
        });

    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->SetName("ApplicationEvents1");
    ApplicationEvents1->SetOnMessage(
        [this](TMsg& msg, bool& handled) { ApplicationEvents1Message(msg, handled); });

    // FormCreate fills ComboBox1 and may navigate EmbeddedWB1, so it must not run before the
    // controls above exist.
    SetOnCreate([this](TObject* sender) { FormCreate(sender); });
}

void TForm1::FormCreate(TObject* Sender) {
    // The two tables use different ids for the same captions, so the list has to match the shell
    // that will receive the commands.
    if (CheckWin32Version(6, 0)) {
        for (const ViewModeItem& item : kNewerViewModes)
            ComboBox1->Items().AddObject(item.text, static_cast<intptr_t>(item.commandId));
    } else {
        for (const ViewModeItem& item : kOlderViewModes)
            ComboBox1->Items().AddObject(item.text, static_cast<intptr_t>(item.commandId));
    }
    // Both tables hold this caption, so the lookup succeeds on either shell. No command is sent
    // here; the choice takes effect when a navigation completes.
    ComboBox1->SetItemIndex(ComboBox1->Items().IndexOf("詳細"));
    // A path on the command line is opened at once; without one the browser stays empty until the
    // user acts.
    if (ParamCount() >= 1) {
        URLFilePath = ParamStr(1);
        Button1Click(nullptr);
    }
}

// For /opt/folium/bin/folium the candidates are /opt/folium/bin/AAA and then
// /opt/folium/share/folium/AAA.
std::string DefaultFolderFor(const std::string& exeName) {
    namespace fs = std::filesystem;
    const std::string besideExe = ExtractFilePath(exeName) + "AAA";
    // With an error code, is_directory answers false for a missing or unreadable path instead of
    // throwing.
    std::error_code ec;
    if (fs::is_directory(besideExe, ec))
        return besideExe;
    const fs::path installed =
        fs::path(exeName).parent_path().parent_path() / "share" / "folium" / "AAA";
    if (fs::is_directory(installed, ec))
        return installed.lexically_normal().string();
    return besideExe;
}

void TForm1::Button1Click(TObject* Sender) {
    // A real click passes its sender and selects the default folder. FormCreate passes null, which
    // keeps the path it has just taken from the command line.
    if (Sender)
        URLFilePath = DefaultFolderFor(Application->ExeName());
    EmbeddedWB1->Navigate(UTF8ToWideString(URLFilePath));
}

void TForm1::SpeedButton1Click(TObject* Sender) {
    EmbeddedWB1->GoBack();
}

void TForm1::SpeedButton2Click(TObject* Sender) {
    EmbeddedWB1->GoForward();
}

// Sends the chosen view mode to the browser, then adjusts the column headers of the list. It runs
// on a user's choice and, with a null sender, after each completed navigation.
void TForm1::ComboBox1Change(TObject* Sender) {
    const HWND shellView =
        FindWindowExW(EmbeddedWB1->Handle(), nullptr, u"SHELLDLL_DefView", nullptr);
    // Without a shell view inside the browser, as when a page is shown, there is no view mode to
    // change.
    if (!shellView)
        return;
    const UINT commandId = static_cast<UINT>(ComboBox1->Items().Objects(ComboBox1->ItemIndex()));
    SendMessageW(EmbeddedWB1->Handle(), WM_COMMAND, commandId, 0);
    const HWND listView = FindWindowExW(shellView, nullptr, u"SysListView32", nullptr);
    if (!listView)
        return;
    const LONG style = GetWindowLongW(listView, GWL_STYLE);
    // Headers belong to the details view alone: 28747 clears the no-header bit, while 28753 (一覧)
    // sets it. The style is written only when the bit has to change.
    if (commandId == kDetailsCommand || commandId == kOlderDetailsCommand) {
        if (style & LVS_NOCOLUMNHEADER)
            SetWindowLongW(listView, GWL_STYLE, style & ~LVS_NOCOLUMNHEADER);
    } else if (!(style & LVS_NOCOLUMNHEADER)) {
        SetWindowLongW(listView, GWL_STYLE, style | LVS_NOCOLUMNHEADER);
    }
}

void TForm1::EmbeddedWB1NavigateComplete2(TObject* ASender, IDispatch* pDisp,
                                          const OleVariant& URL) {
    // Applies the mode selected in ComboBox1 to the view just reached, so the choice carries over
    // from folder to folder.
    ComboBox1Change(nullptr);
    SetCaption(VarToStr(URL));
}

void TForm1::openParentFolder() {
    namespace fs = std::filesystem;
    std::string location = EmbeddedWB1->LocationURL();
    while (location.size() > 1 && location.back() == '/')
        location.pop_back();
    if (location.empty() || location.front() != '/')
        return; // nothing shown yet, or an address that is no local path
    // The folder that holds the one shown; where that is gone too (the page
    // for a missing location), the nearest one that still exists.
    std::error_code ec;
    fs::path parent = fs::path(location).parent_path();
    while (parent != parent.root_path() && !fs::is_directory(parent, ec))
        parent = parent.parent_path();
    if (parent == fs::path(location))
        return; // the root has no parent
    EmbeddedWB1->Navigate(parent.string());
}

void TForm1::ApplicationEvents1Message(TMsg& Msg, bool& Handled) {
    const TKeyBinding keys[] = {{VK_UP, ssAlt, [this] { openParentFolder(); }}};
    // Alt+Up is tried before the browser sees the message, and just for messages to this form or a
    // window inside it.
    if ((Msg.hwnd == Handle() || IsChild(Handle(), Msg.hwnd)) && DispatchKeyBinding(Msg, keys)) {
        Handled = true;
        return;
    }
    // From here on the browser gets its own keys; messages for the tool strip go on to normal
    // handling.
    if (!IsChild(EmbeddedWB1->Handle(), Msg.hwnd))
        return;
    if (EmbeddedWB1->Busy())
        return;
    InterfacePtr<IDispatch> application(EmbeddedWB1->Application());
    if (!application)
        return;
    InterfacePtr<IOleInPlaceActiveObject> activeObject;
    if (!Supports(application.Get(), IID_IOleInPlaceActiveObject, activeObject))
        return;
    // The browser has first claim on the key. S_OK means it used the message, which must then not
    // be dispatched again, nor count as Backspace below.
    Handled = activeObject->TranslateAccelerator(&Msg) == S_OK;
    // Only the key-down of Backspace goes back: its character and key-up,
    // and mouse messages whose key state happens to be 8 (Ctrl held), would
    // otherwise go back again for one key press.
    if (!Handled && Msg.message == WM_KEYDOWN && Msg.wParam == VK_BACK)
        EmbeddedWB1->GoBack();
}
