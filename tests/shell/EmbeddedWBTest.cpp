// The browser control: what navigations show and report, the history, the
// view commands, the header style bit, activation and the browser's keys.

#include "ui/shell/EmbeddedWB.h"
#include "tests/shell/ShellTestSupport.h"
#include "ui/shell/BrowserPages.h"
#include "ui/shell/ShellFolderModel.h"
#include "ui/shell/ShellWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <memory>

namespace {

// Puts a browser in a visible form of 600 by 400 and records what it does: reported collects the
// locations from OnNavigateComplete2, opened the files handed to the open handler. Navigation
// finishes in the event loop, so tests go through navigate or settle before they look at the
// result.
class EmbeddedWBTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        form = std::make_unique<TForm>();
        form->SetClientWidth(600);
        form->SetClientHeight(400);
        // Created with the form as its owner and never deleted here; TearDown only releases the
        // form.
        browser = new TEmbeddedWB(form.get());
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        browser->SetOnNavigateComplete2([this](TObject*, IDispatch* pDisp, const OleVariant& url) {
            reported.push_back(QString::fromStdString(VarToStr(url)));
            EXPECT_NE(pDisp, nullptr);
        });
        form->Show();
        // The handler is global. While it is set, opening a file records its path and starts no
        // program.
        SetOpenFileHandler([this](const QString& path) { opened.push_back(path); });
    }
    // The handler captures this fixture, so it is cleared before the fixture goes away. Events
    // still queued after the form is gone are run here and do not leak into the next test.
    void TearDown() override {
        SetOpenFileHandler({});
        form.reset();
        DrainEvents();
    }

    // Navigates and waits for the page and, for a folder, its whole listing.
    void navigate(const QString& location) {
        const size_t before = reported.size();
        browser->Navigate(location.toStdU16String());
        EXPECT_TRUE(browser->Busy()) << "busy as soon as the navigation starts";
        ASSERT_TRUE(WaitUntil([&] { return reported.size() > before && !browser->Busy(); }));
    }
    // Waits after a command that may or may not have started a navigation. Unlike navigate it does
    // not ask for a new report, so the tests check reported themselves.
    void settle() {
        ASSERT_TRUE(WaitUntil([&] { return !browser->Busy(); }));
        DrainEvents();
    }

    // Finds the view by window class among the browser's direct children. It is null while a
    // document or error page is shown, which tests use as proof that no folder view is left.
    HWND shellView() const {
        return FindWindowExW(browser->Handle(), nullptr, u"SHELLDLL_DefView", nullptr);
    }
    // The list sits one level deeper, inside the shell view, so a folder has to be showing.
    HWND listWindow() const {
        return FindWindowExW(shellView(), nullptr, u"SysListView32", nullptr);
    }
    // Goes through FolderView, so it is for use only while a folder is shown.
    ShellListWindow* list() const { return browser->FolderView()->ListWindow(); }

    std::unique_ptr<TForm> form;
    TEmbeddedWB* browser = nullptr;
    std::vector<QString> reported;
    std::vector<QString> opened;
};

TEST_F(EmbeddedWBTest, AFolderShowsTheShellViewWithItsListWindow) {
    TempTree tree;
    tree.MakeFile("one.txt", "1");
    tree.MakeDir("two");
    // The added slash must be gone again from the reported location and from LocationURL.
    navigate(tree.Path() + "/");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), tree.Path()); // absolute, no trailing separator
    EXPECT_EQ(browser->LocationURL(), tree.Path().toStdString());

    const HWND view = shellView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(WindowParent(view), browser->Handle());
    const HWND listWnd = listWindow();
    ASSERT_NE(listWnd, nullptr);
    EXPECT_EQ(WindowClassName(listWnd), "SysListView32");
    EXPECT_TRUE(IsChild(browser->Handle(), listWnd));
    // One row for the file and one for the folder, so there is no entry for the parent.
    EXPECT_EQ(browser->FolderView()->Model()->rowCount(), 2);
    // Details first, with the four columns and a header.
    EXPECT_EQ(list()->CurrentView(), list()->DetailsView());
    EXPECT_TRUE(list()->HeaderVisible());
    EXPECT_EQ(list()->DetailsView()->header()->count(), 4);
}

TEST_F(EmbeddedWBTest, DocumentsAndMissingPlacesShowPagesWithoutAFolderView) {
    TempTree tree;
    tree.MakeFile("page.html", "<html><body><p>hello page</p></body></html>");
    tree.MakeFile("notes.txt", "some notes");
    QImage(8, 8, QImage::Format_RGB32).save(tree.Path("pic.png"));
    tree.MakeFile("archive.zip", QByteArray("PK\x03\x04", 4));
    // A location and a test on the page widget. Documents are recognised by widget type and text,
    // error pages by their title label.
    struct Case {
        QString location;
        std::function<bool(QWidget*)> showsIt;
    };
    const Case cases[] = {
        {tree.Path("page.html"),
         [](QWidget* p) {
             auto* b = qobject_cast<QTextBrowser*>(p);
             return b && b->toPlainText().contains("hello page");
         }},
        {tree.Path("notes.txt"),
         [](QWidget* p) {
             auto* t = qobject_cast<QPlainTextEdit*>(p);
             return t && t->toPlainText() == "some notes";
         }},
        {tree.Path("pic.png"), [](QWidget* p) { return qobject_cast<QScrollArea*>(p) != nullptr; }},
        {tree.Path("archive.zip"),
         [](QWidget* p) { return p->findChild<QLabel*>("errorTitle") != nullptr; }},
        {tree.Path("missing/AAA"),
         [](QWidget* p) { return p->findChild<QLabel*>("errorTitle") != nullptr; }},
    };
    for (const Case& c : cases) {
        navigate(c.location);
        // The locations are already absolute and tidy, so they are reported exactly as given, the
        // missing one included.
        EXPECT_EQ(reported.back(), c.location);
        EXPECT_EQ(shellView(), nullptr) << c.location.toStdString();
        ASSERT_NE(browser->Page(), nullptr);
        EXPECT_TRUE(c.showsIt(browser->Page())) << c.location.toStdString();
        EXPECT_EQ(WindowClassName(HandleFromWidget(browser->Page())), kDocumentViewClassName);
        EXPECT_TRUE(IsChild(browser->Handle(), HandleFromWidget(browser->Page())));
    }
    // The browser is still usable after the error page.
    navigate(tree.Path());
    EXPECT_NE(shellView(), nullptr);
}

// Empty and blank locations are refused inside the call itself: no report follows, the browser
// does not stay busy, and the history keeps index -1, its value when empty.
TEST_F(EmbeddedWBTest, ANavigationThatCannotStartRaises) {
    EXPECT_THROW(browser->Navigate(WideString()), EOleException);
    EXPECT_THROW(browser->Navigate(WideString(u"  ")), EOleException);
    DrainEvents();
    EXPECT_FALSE(browser->Busy());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(browser->History().CurrentIndex(), -1);
}

TEST_F(EmbeddedWBTest, HistoryGoesBothWaysAndDoesNothingAtItsEnds) {
    TempTree tree;
    const QString a = tree.MakeDir("a"), b = tree.MakeDir("b"), c = tree.MakeDir("c"),
                  d = tree.MakeDir("d");
    // Called right after a command that should have no effect. It lets the event loop run and then
    // checks that no report arrived and that the page is still the same widget.
    auto expectNothingHappens = [&](const char* what) {
        const size_t before = reported.size();
        QWidget* shown = browser->Page();
        DrainEvents();
        EXPECT_FALSE(browser->Busy()) << what;
        EXPECT_EQ(reported.size(), before) << what;
        EXPECT_EQ(browser->Page(), shown) << what;
    };

    browser->GoBack(); // nothing navigated yet
    expectNothingHappens("back with an empty history");
    navigate(a);
    navigate(b);
    navigate(c);
    browser->GoBack();
    settle();
    EXPECT_EQ(reported.back(), b);
    browser->GoBack();
    settle();
    EXPECT_EQ(reported.back(), a);
    browser->GoBack();
    expectNothingHappens("back at the oldest entry");
    browser->GoForward();
    settle();
    EXPECT_EQ(reported.back(), b);
    // The position is at b here, so opening d cuts off everything after b: a, b, c becomes a, b,
    // d, and GoForward has nowhere to go.
    navigate(d); // drops c
    browser->GoForward();
    expectNothingHappens("forward at the newest entry");
    EXPECT_EQ(browser->History().Entries(), (QStringList{a, b, d}));
    EXPECT_EQ(browser->FolderView()->Folder(), d);
}

TEST_F(EmbeddedWBTest, TheMouseBackAndForwardButtonsMoveThroughTheHistory) {
    TempTree tree;
    const QString a = tree.MakeDir("a"), b = tree.MakeDir("b");
    navigate(a);
    navigate(b);
    // Over the list, where a file manager's user clicks them.
    auto click = [&](Qt::MouseButton button) {
        QWidget* target = list()->CurrentView()->viewport();
        QTest::mouseClick(target, button, Qt::NoModifier, QPoint(5, 5));
        settle();
    };
    click(Qt::BackButton);
    EXPECT_EQ(reported.back(), a);
    click(Qt::ForwardButton);
    EXPECT_EQ(reported.back(), b);
    click(Qt::ForwardButton); // the newest entry: nothing
    EXPECT_EQ(reported.back(), b);
    EXPECT_EQ(browser->History().Entries(), (QStringList{a, b}));
    EXPECT_EQ(browser->History().CurrentIndex(), 1);
}

TEST_F(EmbeddedWBTest, ViewCommandsOfBothTablesSwitchTheMode) {
    TempTree tree;
    tree.MakeFile("x.txt");
    navigate(tree.Path());
    using M = TShellViewMode;
    // A command id and what it must lead to: the mode, whether the details view is used, the icon
    // size, and the type bits in the list window's style.
    struct Case {
        UINT id;
        M mode;
        bool details;
        int iconSize;
        LONG typeBits;
    };
    // The two groups of ids overlap in meaning: 28748 and 28718 both give Tiles, 28753 and 28715
    // List, 28747 and 28716 Details. Many modes share LVS_ICON, so only the icon size tells 256,
    // 96, 48 and 32 apart.
    const Case cases[] = {
        {28749, M::ExtraLargeIcons, false, 256, LVS_ICON},
        {28751, M::LargeIcons, false, 96, LVS_ICON},
        {28750, M::MediumIcons, false, 48, LVS_ICON},
        {28752, M::SmallIcons, false, 16, LVS_SMALLICON},
        {28753, M::List, false, 16, LVS_LIST},
        {28747, M::Details, true, 16, LVS_REPORT},
        {28748, M::Tiles, false, 48, LVS_ICON},
        {28727, M::HideFileNames, false, 96, LVS_ICON},
        {28719, M::Photos, false, 256, LVS_ICON},
        {28717, M::Thumbnails, false, 96, LVS_ICON},
        {28718, M::Tiles, false, 48, LVS_ICON},
        {28713, M::Icons, false, 32, LVS_ICON},
        {28715, M::List, false, 16, LVS_LIST},
        {28716, M::Details, true, 16, LVS_REPORT},
    };
    // Neighbouring cases differ in mode, and the first differs from the initial Details, so a
    // command that is ignored cannot pass on the state left by the one before.
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageW(browser->Handle(), WM_COMMAND, c.id, 0), 0);
        EXPECT_EQ(browser->FolderView()->Mode(), c.mode) << c.id;
        // Fetched anew on each pass, because a command can swap the view widget.
        QAbstractItemView* view = list()->CurrentView();
        EXPECT_EQ(view == list()->DetailsView(), c.details) << c.id;
        EXPECT_EQ(view->iconSize(), QSize(c.iconSize, c.iconSize)) << c.id;
        EXPECT_EQ(GetWindowLongW(listWindow(), GWL_STYLE) & LVS_TYPEMASK, c.typeBits) << c.id;
    }
    // Not a view command: nothing changes.
    SendMessageW(browser->Handle(), WM_COMMAND, 28751, 0);
    // The mode was just set to large icons, so a fall back to the initial Details would show as
    // well.
    SendMessageW(browser->Handle(), WM_COMMAND, 1234, 0);
    EXPECT_EQ(browser->FolderView()->Mode(), M::LargeIcons);
    // A folder opened next starts in the mode last chosen.
    TempTree other;
    // A different folder shows that the mode belongs to the browser and not to the folder it was
    // chosen in.
    navigate(other.Path());
    EXPECT_EQ(browser->FolderView()->Mode(), M::LargeIcons);
}

TEST_F(EmbeddedWBTest, TheHeaderFollowsTheNoColumnHeaderBit) {
    TempTree tree;
    tree.MakeFile("x.txt");
    navigate(tree.Path());
    const HWND wnd = listWindow();
    const LONG style = GetWindowLongW(wnd, GWL_STYLE);
    ASSERT_EQ(style & LVS_NOCOLUMNHEADER, 0);
    EXPECT_TRUE(list()->HeaderVisible());
    // The bit is added to the style read above, so the other style bits are written back
    // unchanged.
    SetWindowLongW(wnd, GWL_STYLE, style | LVS_NOCOLUMNHEADER);
    EXPECT_FALSE(list()->HeaderVisible());
    // Mode changes leave the bit alone.
    SendMessageW(browser->Handle(), WM_COMMAND, 28751, 0);
    // Back to Details, the mode that has a header, so a header that wrongly returned would be
    // seen.
    SendMessageW(browser->Handle(), WM_COMMAND, 28747, 0);
    EXPECT_NE(GetWindowLongW(wnd, GWL_STYLE) & LVS_NOCOLUMNHEADER, 0);
    EXPECT_FALSE(list()->HeaderVisible());
    // The style is read again and not taken from the copy made at the start, since the mode
    // commands in between write to it too.
    SetWindowLongW(wnd, GWL_STYLE, GetWindowLongW(wnd, GWL_STYLE) & ~LVS_NOCOLUMNHEADER);
    EXPECT_TRUE(list()->HeaderVisible());
}

TEST_F(EmbeddedWBTest, EnterOnAFolderNavigatesAndOnAFileOpensIt) {
    TempTree tree;
    const QString sub = tree.MakeDir("sub");
    const QString file = tree.MakeFile("readme.txt", "x");
    navigate(tree.Path());
    // Finds the row by its displayed name, so the test does not depend on the sort order, then
    // activates it with Enter or a double-click. It returns after the first match, and falling out
    // of the loop is reported as a failure.
    auto press = [&](const QString& name, bool doubleClick) {
        QAbstractItemView* view = list()->CurrentView();
        const QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, fcName);
            if (i.data().toString() != name)
                continue;
            // Enter acts on the current item, so the row has to be made current first.
            view->setCurrentIndex(i);
            if (doubleClick) {
                DrainEvents(); // the icon layout is made from the event loop
                // Straight to the view: the press, release, double-click and
                // release a mouse makes.
                const QPointF at = view->visualRect(i).center();
                const QPointF global = view->viewport()->mapToGlobal(at);
                for (QEvent::Type type :
                     {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                      QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                    // On a release the left button is the one that changed but is no longer held,
                    // so the set of held buttons is empty.
                    const bool down = type != QEvent::MouseButtonRelease;
                    QMouseEvent e(type, at, global, Qt::LeftButton,
                                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    // Sent to the viewport because item views take mouse input there, and
                    // visualRect gives its position in viewport coordinates.
                    QApplication::sendEvent(view->viewport(), &e);
                }
            } else {
                QTest::keyClick(view, Qt::Key_Return);
            }
            return;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    };
    press("readme.txt", false);
    // A file goes to the open handler with its full path and starts no navigation.
    EXPECT_EQ(opened, std::vector<QString>{file});
    EXPECT_FALSE(browser->Busy());

    press("sub", false);
    settle();
    EXPECT_EQ(reported.back(), sub);
    EXPECT_EQ(browser->History().Entries(), (QStringList{tree.Path(), sub}));

    browser->GoBack();
    settle();
    // Repeats the step in an icon view, so that both the other view and the double-click are
    // covered.
    SendMessageW(browser->Handle(), WM_COMMAND, 28751, 0); // large icons
    press("sub", true);
    settle();
    EXPECT_EQ(reported.back(), sub);
    // Going back left sub ahead in the history. Opening it again drops that entry and adds a new
    // one, so there are still two entries and not three.
    EXPECT_EQ(browser->History().Entries(), (QStringList{tree.Path(), sub}));
}

TEST_F(EmbeddedWBTest, TheBrowserTranslatesOnlyItsOwnKeys) {
    TempTree tree;
    const QString a = tree.MakeDir("a"), b = tree.MakeDir("b");
    navigate(a);
    navigate(b);
    InterfacePtr<IDispatch> app(browser->Application());
    InterfacePtr<IOleInPlaceActiveObject> active;
    // The key handling is reached through the automation object: it is asked for the in-place
    // active interface, while an unknown id has to be refused.
    ASSERT_TRUE(Supports(app.Get(), IID_IOleInPlaceActiveObject, active));
    InterfacePtr<IOleInPlaceActiveObject> none;
    EXPECT_FALSE(Supports(app.Get(), GUID{1, 2, 3, {4}}, none));

    // Builds the message for the list window, looked up on each call because a navigation can
    // replace the window.
    auto message = [&](UINT kind, WPARAM key) { return MSG{listWindow(), kind, key, 0, 0, {}}; };
    auto translate = [&](UINT kind, WPARAM key) {
        MSG m = message(kind, key);
        return active->TranslateAccelerator(&m);
    };
    // Keys the browser leaves to the focused window.
    EXPECT_EQ(translate(WM_KEYDOWN, VK_BACK), S_FALSE);
    EXPECT_EQ(translate(WM_KEYDOWN, VK_RETURN), S_FALSE);
    // The letter without Ctrl is ordinary typing and must reach the list.
    EXPECT_EQ(translate(WM_KEYDOWN, 'N'), S_FALSE);
    EXPECT_EQ(translate(WM_KEYUP, VK_LEFT), S_FALSE);
    // MK_CONTROL and VK_BACK are both 8, so this also shows that the message kind is looked at and
    // not just the number.
    EXPECT_EQ(translate(WM_LBUTTONDOWN, MK_CONTROL), S_FALSE);
    DrainEvents();
    EXPECT_FALSE(browser->Busy());

    // Ctrl+N with "N" disabled: handled, and nothing happens.
    QWidget* target = list()->CurrentView();
    // The message has no field for modifier keys, so Ctrl is really pressed in Qt around the
    // action. The release afterwards keeps it from affecting later calls.
    auto withCtrl = [&](auto action) {
        QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);
        action();
        QTest::keyRelease(target, Qt::Key_Control, Qt::NoModifier);
    };
    browser->SetDisableCtrlShortcuts("N");
    // S_OK means the key is used up and goes no further. With the list of disabled letters
    // emptied, the same key gives S_FALSE and is left to others.
    withCtrl([&] { EXPECT_EQ(translate(WM_KEYDOWN, 'N'), S_OK); });
    browser->SetDisableCtrlShortcuts("");
    withCtrl([&] { EXPECT_EQ(translate(WM_KEYDOWN, 'N'), S_FALSE); });
    DrainEvents();
    EXPECT_FALSE(browser->Busy());
    EXPECT_EQ(reported.back(), b);

    // Alt+Left (a system key message) goes back; F5 loads the page again.
    EXPECT_EQ(translate(WM_SYSKEYDOWN, VK_LEFT), S_OK);
    settle();
    EXPECT_EQ(reported.back(), a);
    const size_t before = reported.size();
    // VK_F1 + 4 is F5. The reload has to produce exactly one more report, for the same location.
    EXPECT_EQ(translate(WM_KEYDOWN, VK_F1 + 4), S_OK);
    settle();
    EXPECT_EQ(reported.size(), before + 1);
    EXPECT_EQ(reported.back(), a);
}

TEST_F(EmbeddedWBTest, HostInformationCarriesTheUserInterfaceFlags) {
    EXPECT_EQ(browser->GetHostInfo().dwFlags, 0u);
    // Set before navigating, so that the page created below can take the options into account.
    browser->SetUserInterfaceOptions(
        {DontUse3DBorders, EnablesFormsAutoComplete, EnableThemes, EnableWindowedControls});
    const DOCHOSTUIINFO info = browser->GetHostInfo();
    // The four options are four separate bits, which together make 0x10044004.
    EXPECT_EQ(info.dwFlags, 0x4u | 0x4000u | 0x40000u | 0x10000000u);
    EXPECT_EQ(info.dwDoubleClick, DOCHOSTUIDBLCLK_DEFAULT);
    TempTree tree;
    tree.MakeFile("notes.txt", "x");
    navigate(tree.Path("notes.txt"));
    // The text page is a framed widget, and with DontUse3DBorders set it has to come without a
    // frame.
    EXPECT_EQ(qobject_cast<QFrame*>(browser->Page())->frameShape(), QFrame::NoFrame);
}

// Without a desktop launcher on the path the user sees why, not nothing.
TEST_F(EmbeddedWBTest, AFileThatCannotBeOpenedSaysWhyInAMessageBox) {
    // Removes the recording handler from SetUp, so that the real way of opening a file runs.
    SetOpenFileHandler({});
    std::vector<TMessageBoxRequest> boxes;
    // Takes the place of the real message box, which would wait for a click. It captures the local
    // list, so it has to be removed before the test returns.
    Application->SetMessageBoxPresenter([&](const TMessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    const QByteArray path = qgetenv("PATH");
    TempTree empty;
    // An empty directory as the whole search path means that no launcher can be found. PATH is put
    // back right after the call, as it applies to the whole process.
    qputenv("PATH", empty.Path().toUtf8());
    OpenFileWithDefaultApplication(QStringLiteral("/tmp/写真 1.png"));
    qputenv("PATH", path);
    Application->SetMessageBoxPresenter({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text,
              "ファイル /tmp/写真 1.png を開けません。既定のアプリケーションを起動する "
              "xdg-open が見つかりません");
    EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(boxes[0].Caption, Application->Title());
}

// At Folium's designed size (the browser 415 x 253): every icon mode shows
// a whole first cell, its name included, and nothing touches the top edge.
TEST_F(EmbeddedWBTest, IconModesShowWholeCellsAtTheDesignedSize) {
    form->SetClientWidth(415);
    form->SetClientHeight(253);
    TempTree tree;
    // The long name needs more than one line in a cell, while the short one leaves room.
    tree.MakeFile("とても長い名前の写真ファイル_2026年12月21日_撮影.txt", "x");
    tree.MakeFile("b.txt", "x");
    navigate(tree.Path());
    // The flag says whether the mode shows names. It is false for 28727, the mode that hides them,
    // where the name check is skipped.
    struct Case {
        UINT id;
        bool names;
    };
    for (const Case c :
         {Case{28749, true}, Case{28751, true}, Case{28750, true}, Case{28727, false}}) {
        SendMessageW(browser->Handle(), WM_COMMAND, c.id, 0);
        settle();
        auto* view = list()->IconView();
        const QSize viewport = view->viewport()->size();
        const QSize cell = view->gridSize();
        // A cell taller than the viewport could never be seen whole, whatever the scroll position.
        EXPECT_LE(cell.height(), viewport.height()) << c.id;
        const QImage shot = view->viewport()->grab().toImage();
        // Taken from the top row near the right edge, away from the first cell. A pixel that
        // differs from it counts as drawn.
        const QRgb background = shot.pixel(shot.width() - 2, 0);
        // Counts drawn pixels in the rows from top up to but not including bottom, across the
        // width of the first cell. Both directions are clamped to the image, so a cell that
        // reaches beyond the view is not read past the edge.
        auto drawnIn = [&](int top, int bottom) {
            int n = 0;
            for (int y = std::max(top, 0); y < std::min(bottom, shot.height()); ++y)
                for (int x = 0; x < std::min(cell.width(), shot.width()); ++x)
                    n += shot.pixel(x, y) != background;
            return n;
        };
        EXPECT_EQ(drawnIn(0, 3), 0) << c.id << ": pixels on the top edge";
        // The name: in the last two lines of the first cell, inside the view.
        const int lines = view->fontMetrics().height() * 2;
        if (c.names) {
            // Looks at a strip of two text lines plus 8 pixels at the foot of the cell. With a
            // line height of 15 and a cell height of 100, for example, that is rows 62 to 99.
            EXPECT_GT(drawnIn(cell.height() - lines - 8, cell.height()), 0) << c.id << ": no name";
        }
    }
}

} // namespace

namespace {

TEST_F(EmbeddedWBTest, IconNamesWrapBetweenWordsAndElideWhatDoesNotFit) {
    TempTree tree;
    tree.MakeFile("selfloop", "x");
    tree.MakeFile("photo.jpg", "x");
    navigate(tree.Path());
    SendMessageW(browser->Handle(), WM_COMMAND, 28750, 0); // medium icons
    settle();
    // The name has the whole cell to itself, not the icon's width.
    QListView* view = list()->IconView();
    const QModelIndex first = view->model()->index(0, fcName);
    EXPECT_EQ(view->visualRect(first).size(), view->gridSize());

    const QFont font = view->font();
    const QFontMetrics fm(font);
    const int cellText = view->gridSize().width() - 12;
    struct Case {
        const char* name;
        int width; // 0: the medium cell's
        QStringList lines;
    };
    const Case cases[] = {
        {"selfloop", 0, {"selfloop"}},
        {"photo.jpg", 0, {"photo.jpg"}},
        {"my holiday photo.jpg",
         fm.horizontalAdvance("my holiday ") + 1,
         {"my holiday", "photo.jpg"}},
        // One word wider than the line breaks inside it.
        {"abcdefghijkl", fm.horizontalAdvance("abcdefg") + 1, {"abcdefg", "hijkl"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IconNameLines(QString::fromUtf8(c.name), font, c.width ? c.width : cellText, 2),
                  c.lines)
            << c.name;
    // What the two lines cannot hold ends the second in an ellipsis.
    const QStringList elided = IconNameLines(
        "one two three four", font,
        std::max(fm.horizontalAdvance("one two "), fm.horizontalAdvance("three ")) + 1, 2);
    ASSERT_EQ(elided.size(), 2);
    EXPECT_EQ(elided[0], "one two");
    EXPECT_TRUE(elided[1].startsWith("thr") && elided[1].endsWith(QChar(0x2026)))
        << elided[1].toStdString();
}

} // namespace
