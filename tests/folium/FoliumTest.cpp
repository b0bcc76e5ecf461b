// Folium's main window driven as a user would: start-up with and without a
// location, Button1, back and forward, the view modes and the keys.

#include "apps/folium/Unit1.h"
#include "base/rtl/Strings.h"
#include "tests/shell/ShellTestSupport.h"
#include "ui/shell/BrowserPages.h"
#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ShellWindows.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the real main form in process and judges it by what a user could see. The fixture installs
// a message box recorder, and start() sets the command line and creates the global Form1. Since
// loading is asynchronous, a test calls reached() after a navigation before it looks at the folder
// view. Input then goes in through clicks, pick() or key events, and the results are read from the
// caption, the history, the view mode and the list window's style. TearDown destroys the form, so
// a test begins without a window from the one before.
struct ModeRow {
    const char* text;
    UINT id;
    TShellViewMode mode;
};
using M = TShellViewMode;
// Expected list when no version is forced, in combo box order. The position matters: 詳細 is at
// index 5, which is the selection checked after start-up.
const ModeRow kTableA[] = {
    {"特大アイコン", 28749, M::ExtraLargeIcons},
    {"大アイコン", 28751, M::LargeIcons},
    {"中アイコン", 28750, M::MediumIcons},
    {"小アイコン", 28752, M::SmallIcons},
    {"一覧", 28753, M::List},
    {"詳細", 28747, M::Details},
    {"並べて表示", 28748, M::Tiles},
    {"ファイル名を非表示", 28727, M::HideFileNames},
};
// Expected list when the version is forced to 5.1. Texts shared with the other table, such as 一覧,
// carry different ids here (28715 instead of 28753), so a row is valid only with its own table. 詳細
// is again at index 5.
const ModeRow kTableB[] = {
    {"写真", 28719, M::Photos},      {"縮小版", 28717, M::Thumbnails},
    {"並べて表示", 28718, M::Tiles}, {"アイコン", 28713, M::Icons},
    {"一覧", 28715, M::List},        {"詳細", 28716, M::Details},
};

// Counts key presses of one key that reach a widget.
class KeySpy : public QObject {
public:
    // Being an event filter, the spy sees a key just before the target does. A key that is
    // consumed earlier on its way is therefore not counted.
    KeySpy(QWidget* target, int key) : fKey(key) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == fKey)
            ++count;
        // False lets the event go on to the widget, so watching does not change what the key does.
        return false;
    }

private:
    int fKey;
};

class FoliumTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        // Recording the text and answering IDOK at once keeps a modal box from stopping the test
        // run.
        Application->SetMessageBoxPresenter([this](const TMessageBoxRequest& r) {
            boxes.push_back(r.Text);
            return IDOK;
        });
        ::unsetenv("FOLIUM_WINDOWS_VERSION");
    }
    void TearDown() override {
        Application->DestroyForms();
        // Form1 is a global that DestroyForms leaves to the caller here; clearing it keeps later
        // code from using the destroyed form.
        Form1 = nullptr;
        // The presenter captures this fixture, so it must be removed before the fixture goes.
        // Doing it after DestroyForms means a box raised while the form closes is still recorded.
        Application->SetMessageBoxPresenter({});
        ::unsetenv("FOLIUM_WINDOWS_VERSION");
        DrainEvents();
    }

    // Starts the window with these arguments after the program name.
    void start(std::vector<std::string> args = {}) {
        // The program name takes position 0, as in a real command line, so a location passed by a
        // test becomes argument 1.
        args.insert(args.begin(), Application->ExeName());
        SetCommandLine(args);
        Application->CreateForm(Form1);
        Form1->Show();
    }
    // The folder Button1 is expected to open: AAA beside the test executable. ExtractFilePath
    // keeps the trailing separator, so none is added.
    std::string aaa() const { return ExtractFilePath(Application->ExeName()) + "AAA"; }

    // Waits until the browser has reached `location` and finished loading.
    void reached(const std::string& location) {
        // Both conditions are needed: the caption tells which location was reached, and Busy()
        // tells whether loading is over. A failed ASSERT leaves only this helper, so the calling
        // test carries on after the failure is recorded.
        ASSERT_TRUE(WaitUntil([&] {
            return Form1->Caption() == location && !Form1->EmbeddedWB1->Busy();
        })) << "caption "
            << Form1->Caption() << ", expected " << location;
        // Lets events still queued after loading run, so the checks that follow see a settled
        // window.
        DrainEvents();
    }
    void pick(const std::string& text) {
        const int index = Form1->ComboBox1->Items().IndexOf(text);
        ASSERT_GE(index, 0) << text;
        Form1->ComboBox1->SetItemIndex(index);
        // The handler is called directly, so the helper does not depend on SetItemIndex raising
        // the change event itself.
        Form1->ComboBox1->OnChange()(Form1->ComboBox1);
    }
    HWND listWindow() const {
        // FindWindowExW looks at direct children only, so the list is found in two steps: browser
        // to SHELLDLL_DefView, then to SysListView32. The tests expect null before the first
        // navigation and on the error page.
        const HWND view =
            FindWindowExW(Form1->EmbeddedWB1->Handle(), nullptr, u"SHELLDLL_DefView", nullptr);
        return FindWindowExW(view, nullptr, u"SysListView32", nullptr);
    }
    // Reads the style bit on the native list window. It needs a folder view to be present, so call
    // it after reached() on an existing folder.
    bool headerSuppressed() const {
        return (GetWindowLongW(listWindow(), GWL_STYLE) & LVS_NOCOLUMNHEADER) != 0;
    }
    // Details with its header, as the program promises at every start.
    void expectDetailsWithHeader() const {
        // Mode, style bit and visible header are checked separately, because the mode could be
        // right while the header is still suppressed.
        ShellFolderView* view = Form1->EmbeddedWB1->FolderView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Mode(), M::Details);
        EXPECT_FALSE(headerSuppressed());
        EXPECT_TRUE(view->ListWindow()->HeaderVisible());
    }
    // Fetch this again after a navigation instead of keeping the pointer; the view belongs to the
    // folder now shown. It must not be called without a folder view, as the chain is not checked
    // for null.
    QAbstractItemView* folderWidget() const {
        return Form1->EmbeddedWB1->FolderView()->ListWindow()->CurrentView();
    }

    // Texts of the message boxes in the order shown. GoogleTest builds a new fixture for each
    // test, so the list starts empty.
    std::vector<std::string> boxes;
};

TEST_F(FoliumTest, TheWindowHasItsDesignedLayoutAndSettings) {
    start();
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->ClientWidth(), 415);
    EXPECT_EQ(Form1->ClientHeight(), 287);
    EXPECT_EQ(Form1->BorderIcons(), TBorderIcons{biSystemMenu});
    EXPECT_EQ(Form1->Font()->Name(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(Form1->Font()->Height(), -12);
    EXPECT_FALSE(ResolveFontFamily("ＭＳ Ｐゴシック").empty());
    struct Bounds {
        TControl* control;
        int left, top, width, height; // -1: not fixed by the design
    };
    // The panel and the browser together fill the client area: 34 + 253 = 287 in height, both 415
    // wide.
    const Bounds bounds[] = {
        {Form1->Panel1, 0, 0, 415, 34},        {Form1->Button1, 24, 5, 75, 25},
        {Form1->SpeedButton1, 105, 6, 23, 22}, {Form1->SpeedButton2, 129, 6, 23, 22},
        {Form1->ComboBox1, 159, 6, 145, -1},   {Form1->EmbeddedWB1, 0, 34, 415, 253},
    };
    for (const Bounds& b : bounds) {
        EXPECT_EQ(b.control->Left(), b.left) << b.control->Name();
        EXPECT_EQ(b.control->Top(), b.top) << b.control->Name();
        EXPECT_EQ(b.control->Width(), b.width) << b.control->Name();
        // The combo box has -1 here, so its height is left unchecked while its position and width
        // still count.
        if (b.height >= 0) {
            EXPECT_EQ(b.control->Height(), b.height) << b.control->Name();
        }
    }
    EXPECT_EQ(Form1->Button1->Caption(), "Button1");
    EXPECT_EQ(Form1->SpeedButton1->Caption(), "←");
    EXPECT_EQ(Form1->SpeedButton2->Caption(), "→");
    EXPECT_EQ(Form1->ComboBox1->Style(), csOwnerDrawFixed);
    EXPECT_EQ(Form1->ComboBox1->ItemHeight(), 18);
    EXPECT_EQ(Form1->ComboBox1->DropDownCount(), 12);
    EXPECT_EQ(Form1->EmbeddedWB1->DisableCtrlShortcuts(), "N");
    EXPECT_EQ(Form1->EmbeddedWB1->GetHostInfo().dwFlags, 0x10044004u);
}

TEST_F(FoliumTest, StartWithoutArgumentNavigatesOnlyWhenButton1IsPressed) {
    start();
    DrainEvents();
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->ComboBox1->Items()[Form1->ComboBox1->ItemIndex()], "詳細");
    EXPECT_EQ(Form1->EmbeddedWB1->Page(), nullptr);
    EXPECT_EQ(listWindow(), nullptr);

    pick("大アイコン"); // no folder view: only the selection changes
    DrainEvents();
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->EmbeddedWB1->Page(), nullptr);
    // Puts the selection back, so that the details check after Button1 does not run with 大アイコン
    // selected.
    pick("詳細");

    Form1->Button1->Click();
    reached(aaa());
    expectDetailsWithHeader();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FoliumTest, StartWithAFolderOpensItInDetailsAtOnce) {
    TempTree tree;
    const QString folder = tree.MakeDir("日本語の フォルダー");
    tree.MakeFile("日本語の フォルダー/inside.txt", "x");
    // The trailing slash is deliberate: the caption must show the location without it.
    start({folder.toStdString() + "/"});
    reached(folder.toStdString()); // the reported, normalised location
    expectDetailsWithHeader();
    EXPECT_EQ(Form1->EmbeddedWB1->FolderView()->Model()->rowCount(), 1);
}

TEST_F(FoliumTest, Button1AfterAnArgumentOpensAAAAndBackReturns) {
    TempTree tree;
    // The underscore keeps the variable from hiding the fixture's start(), which is called on the
    // next line.
    const std::string start_ = tree.Path().toStdString();
    start({start_});
    reached(start_);
    Form1->Button1->Click();
    reached(aaa());
    Form1->SpeedButton1->Click();
    reached(start_);
    Form1->SpeedButton2->Click();
    reached(aaa());
}

TEST_F(FoliumTest, BackAtTheOldestAndForwardAtTheNewestDoNothing) {
    TempTree tree;
    const std::string location = tree.Path().toStdString();
    start({location});
    reached(location);
    // With a single history entry both buttons have nowhere to go. Comparing the page pointer
    // catches a reload of the same folder, which the caption alone would not show.
    QWidget* page = Form1->EmbeddedWB1->Page();
    for (TSpeedButton* button : {Form1->SpeedButton1, Form1->SpeedButton2}) {
        button->Click();
        DrainEvents();
        EXPECT_FALSE(Form1->EmbeddedWB1->Busy());
        EXPECT_EQ(Form1->EmbeddedWB1->Page(), page) << button->Name();
        EXPECT_EQ(Form1->Caption(), location);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FoliumTest, EveryOtherModeSuppressesTheHeaderAndDetailsRestoresIt) {
    TempTree tree;
    tree.MakeFile("a.txt");
    const std::string location = tree.Path().toStdString();
    start({location});
    reached(location);
    for (const ModeRow& row : kTableA) {
        pick(row.text);
        EXPECT_EQ(Form1->EmbeddedWB1->FolderView()->Mode(), row.mode) << row.text;
        // 28747 is the id of 詳細 in this table, so that row expects a header and the other seven
        // expect none.
        EXPECT_EQ(headerSuppressed(), row.id != 28747) << row.text;
        // Returning to details after each row checks the restoring step for every mode, and gives
        // the next row the same starting point.
        pick("詳細");
        EXPECT_FALSE(headerSuppressed()) << "back from " << row.text;
        EXPECT_TRUE(Form1->EmbeddedWB1->FolderView()->ListWindow()->HeaderVisible());
    }
}

TEST_F(FoliumTest, ANavigationKeepsTheChosenMode) {
    TempTree tree;
    const std::string location = tree.Path().toStdString();
    start({location});
    reached(location);
    pick("大アイコン");
    Form1->Button1->Click();
    reached(aaa());
    EXPECT_EQ(Form1->EmbeddedWB1->FolderView()->Mode(), M::LargeIcons);
    EXPECT_TRUE(headerSuppressed());
    // Going back must not bring back the details mode in which this folder was first opened.
    Form1->SpeedButton1->Click();
    reached(location);
    EXPECT_EQ(Form1->EmbeddedWB1->FolderView()->Mode(), M::LargeIcons);
    EXPECT_TRUE(headerSuppressed());
}

TEST_F(FoliumTest, TheModeListFollowsTheVersionTest) {
    struct Case {
        const char* version; // null: the default test
        const ModeRow* rows;
        int count;
        UINT detailsId;
    };
    const Case cases[] = {{nullptr, kTableA, 8, 28747}, {"5.1", kTableB, 6, 28716}};
    TempTree tree;
    tree.MakeFile("a.txt");
    const std::string location = tree.Path().toStdString();
    for (const Case& c : cases) {
        // The variable must be set before start() creates the form. For the null case it stays
        // unset, as SetUp removed any inherited value.
        if (c.version)
            ::setenv("FOLIUM_WINDOWS_VERSION", c.version, 1);
        start({location});
        reached(location);
        const TComboBoxStrings& items = Form1->ComboBox1->Items();
        ASSERT_EQ(items.Count(), c.count);
        // Index 5 is 詳細 in both tables, so one number serves both cases.
        EXPECT_EQ(Form1->ComboBox1->ItemIndex(), 5);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(items[i], c.rows[i].text);
            EXPECT_EQ(static_cast<UINT>(items.Objects(i)), c.rows[i].id);
            pick(c.rows[i].text);
            EXPECT_EQ(Form1->EmbeddedWB1->FolderView()->Mode(), c.rows[i].mode) << c.rows[i].text;
            EXPECT_EQ(headerSuppressed(), c.rows[i].id != c.detailsId) << c.rows[i].text;
        }
        // The next case needs a new form, because the list is checked as it stands after start-up.
        // The reference items belongs to this form and must not be used past this point.
        Application->DestroyForms();
        Form1 = nullptr;
        ::unsetenv("FOLIUM_WINDOWS_VERSION");
    }
}

TEST_F(FoliumTest, BackspaceGoesBackOncePerPressUnlessTheBrowserIsBusy) {
    TempTree tree;
    const std::string x = tree.MakeDir("x").toStdString(), y = tree.MakeDir("y").toStdString(),
                      z = tree.MakeDir("z").toStdString();
    start({x});
    reached(x);
    // Builds the history x, y, z with indexes 0, 1 and 2; z is current when the key is pressed.
    for (const std::string& next : {y, z}) {
        Form1->EmbeddedWB1->Navigate(next);
        reached(next);
    }
    // The key comes up only after the folder has loaded, as a person types.
    QTest::keyPress(folderWidget(), Qt::Key_Backspace);
    reached(y);
    QTest::keyRelease(folderWidget(), Qt::Key_Backspace);
    DrainEvents();
    EXPECT_EQ(Form1->Caption(), y);
    // One step from index 2 gives 1. Had the release counted as well, the index would be 0 and the
    // caption x.
    EXPECT_EQ(Form1->EmbeddedWB1->History().CurrentIndex(), 1) << "one press, one step";
    // A mouse message whose key state is 8 (Ctrl held) is no Backspace.
    TMsg move{listWindow(), WM_MOUSEMOVE, MK_CONTROL, 0, 0, {}};
    bool handled = false;
    // The handler is called directly with the message, so the check does not depend on how mouse
    // input is delivered.
    Form1->ApplicationEvents1Message(move, handled);
    DrainEvents();
    EXPECT_EQ(Form1->EmbeddedWB1->History().CurrentIndex(), 1);

    // While a navigation is loading the hook leaves the key alone.
    QWidget* oldView = folderWidget();
    Form1->EmbeddedWB1->Navigate(z);
    // No events may be processed between Navigate and the key press, or loading could finish and
    // the busy case would go untested.
    ASSERT_TRUE(Form1->EmbeddedWB1->Busy());
    QTest::keyClick(oldView, Qt::Key_Backspace);
    reached(z);
    EXPECT_EQ(Form1->EmbeddedWB1->History().CurrentIndex(), 2);
    // Navigating from y at index 1 drops the old forward entry z and adds a new one, so there are
    // still three entries: x, y, z.
    EXPECT_EQ(Form1->EmbeddedWB1->History().Entries().size(), 3);
}

TEST_F(FoliumTest, CtrlNIsHandledAndDoesNothing) {
    TempTree tree;
    tree.MakeFile("notes.txt");
    const std::string location = tree.Path().toStdString();
    start({location});
    reached(location);
    QWidget* view = folderWidget();
    view->setFocus();
    QWidget* page = Form1->EmbeddedWB1->Page();
    KeySpy spy(view, Qt::Key_N);
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
    DrainEvents();
    EXPECT_EQ(spy.count, 0) << "Ctrl+N reached the folder view";
    EXPECT_EQ(Form1->EmbeddedWB1->Page(), page);
    EXPECT_EQ(Form1->Caption(), location);
    EXPECT_FALSE(Form1->EmbeddedWB1->Busy());
    // This also proves that the spy works: the zero above means little unless a plain N is
    // counted.
    QTest::keyClick(view, Qt::Key_N); // a plain N is the view's
    EXPECT_EQ(spy.count, 1);
}

TEST_F(FoliumTest, AMissingLocationShowsTheErrorPageAndTheWindowStaysUsable) {
    TempTree tree;
    const std::string missing = tree.Path("no/such/folder").toStdString();
    start({missing});
    reached(missing);
    // The caption still takes the missing path, so the absent list window is what tells the error
    // page from a folder.
    EXPECT_EQ(listWindow(), nullptr);
    ASSERT_NE(Form1->EmbeddedWB1->Page(), nullptr);
    EXPECT_EQ(WindowClassName(HandleFromWidget(Form1->EmbeddedWB1->Page())),
              "Internet Explorer_Server");
    pick("一覧"); // no folder view: nothing to switch
    EXPECT_TRUE(boxes.empty());
    Form1->Button1->Click();
    reached(aaa());
    EXPECT_NE(listWindow(), nullptr);
}

TEST_F(FoliumTest, AnEmptyArgumentFailsToStartInAMessageBox) {
    start({""});
    DrainEvents();
    // ASSERT rather than EXPECT, because the next line reads boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "場所が指定されていないため、移動できません.");
    EXPECT_EQ(Form1->Caption(), "Form1");
    // The form exists in spite of the failed start, and a later navigation must still work from
    // it.
    Form1->Button1->Click();
    reached(aaa());
}

TEST_F(FoliumTest, AltUpOpensTheParentFolder) {
    TempTree tree;
    const std::string top = tree.Path().toStdString();
    const std::string inner = tree.MakeDir("a/b").toStdString();
    start({inner});
    reached(inner);
    QTest::keyClick(folderWidget(), Qt::Key_Up, Qt::AltModifier);
    reached(top + "/a");
    QTest::keyClick(folderWidget(), Qt::Key_Up, Qt::AltModifier);
    reached(top);
    // Alt+Up adds history entries instead of stepping back: the history is a/b, a, top, so one
    // step back from top gives a.
    Form1->SpeedButton1->Click(); // an ordinary history step back
    reached(top + "/a");
    // A plain Up is the folder view's own.
    QTest::keyClick(folderWidget(), Qt::Key_Up);
    DrainEvents();
    EXPECT_EQ(Form1->Caption(), top + "/a");
}

// The folder shown goes away: the page for a location that cannot be shown
// takes its place, and Alt+Up goes to the nearest folder that still exists.
TEST_F(FoliumTest, AFolderThatGoesAwayShowsTheErrorPageAndAltUpFindsAParent) {
    TempTree tree;
    const std::string top = tree.Path().toStdString();
    const std::string inner = tree.MakeDir("a/b/c").toStdString();
    start({inner});
    reached(inner);
    ASSERT_TRUE(QDir(tree.Path("a")).removeRecursively());
    ASSERT_TRUE(WaitUntil([] { return Form1->EmbeddedWB1->FolderView() == nullptr; }));
    QWidget* page = Form1->EmbeddedWB1->Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(WindowClassName(HandleFromWidget(page)), "Internet Explorer_Server");
    auto* title = page->findChild<QLabel*>(QStringLiteral("errorTitle"));
    auto* reason = page->findChild<QLabel*>(QStringLiteral("errorReason"));
    ASSERT_TRUE(title && reason);
    EXPECT_EQ(title->text(), BrowserErrorTitle());
    EXPECT_EQ(reason->text(), BrowserErrorText(TBrowserError::NotFound));
    EXPECT_EQ(Form1->Caption(), inner); // still where the user was
    EXPECT_TRUE(boxes.empty());
    QTest::keyClick(page, Qt::Key_Up, Qt::AltModifier);
    reached(top);
}

// Names are bytes: a file and a folder whose names are not UTF-8 are listed
// with U+FFFD for what cannot be decoded, open, and can be entered and
// opened directly.
TEST_F(FoliumTest, NamesThatAreNotUtf8AreListedOpenedAndEntered) {
    TempTree tree;
    const std::string top = tree.Path().toStdString();
    const std::string file = top + "/inv\xff\xfeutf8.txt";
    const std::string folder = top + "/dir\xe9latin1";
    // The temporary folder's own clean-up cannot name them.
    struct RemoveByBytes {
        std::vector<std::string> paths;
        ~RemoveByBytes() {
            for (const std::string& p : paths)
                std::filesystem::remove_all(p);
        }
    } cleanUp{{file, folder}};
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::close(::open((folder + "/inside.txt").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    tree.MakeFile("plain.txt");
    std::vector<std::string> opened;
    SetOpenFileHandler(
        [&](const QString& path) { opened.push_back(VarToStr({path.toStdU16String()})); });

    start({top});
    reached(top);
    auto rowNamed = [&](const QString& name) { return RowNamed(*folderWidget()->model(), name); };
    EXPECT_EQ(folderWidget()->model()->rowCount(), 3);
    const QModelIndex fileRow = rowNamed(QStringLiteral("inv\uFFFD\uFFFDutf8.txt"));
    const QModelIndex folderRow = rowNamed(QStringLiteral("dir\uFFFDlatin1"));
    ASSERT_TRUE(fileRow.isValid());
    ASSERT_TRUE(folderRow.isValid());

    folderWidget()->setCurrentIndex(fileRow);
    QTest::keyClick(folderWidget(), Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{file});

    folderWidget()->setCurrentIndex(folderRow);
    QTest::keyClick(folderWidget(), Qt::Key_Return);
    reached(folder); // the caption's bytes are the name's
    EXPECT_EQ(Form1->Widget()->windowTitle(), QString::fromStdString(top) + "/dir\uFFFDlatin1");
    ASSERT_NE(Form1->EmbeddedWB1->FolderView(), nullptr);
    EXPECT_EQ(folderWidget()->model()->rowCount(), 1);
    SetOpenFileHandler({});
    Application->DestroyForms();

    start({folder});
    reached(folder);
    ASSERT_NE(Form1->EmbeddedWB1->FolderView(), nullptr) << "the error page instead";
    EXPECT_EQ(folderWidget()->model()->rowCount(), 1);
}

// Needs no window, since the function works on paths alone. Only the folders are created; the
// executables named in the cases do not exist. The "both" case shows that AAA beside the program
// wins over the data folder.
TEST(FoliumDefaultFolder, BesideTheProgramThenTheInstalledDataFolder) {
    TempTree tree;
    const std::string root = tree.Path().toStdString();
    tree.MakeDir("build");
    tree.MakeDir("prefix/bin");
    tree.MakeDir("prefix/share/folium/AAA");
    tree.MakeDir("both/bin/AAA");
    tree.MakeDir("both/share/folium/AAA");
    tree.MakeDir("none/bin");
    struct Case {
        // Both paths start with a slash because they are appended to the temporary root.
        const char* exe;
        const char* folder;
    };
    const Case cases[] = {
        {"/prefix/bin/folium", "/prefix/share/folium/AAA"},
        {"/both/bin/folium", "/both/bin/AAA"},
        {"/none/bin/folium", "/none/bin/AAA"}, // nothing there: the browser says so
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultFolderFor(root + c.exe), root + c.folder) << c.exe;
}

} // namespace
