// What a location resolves to: the reported form of the location and the page
// kind, including the places that must never be opened or read.

#include "ui/shell/BrowserPages.h"
#include "tests/shell/ShellTestSupport.h"
#include "ui/forms/Windows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests build widgets, and Qt needs its application object before the first one, so the suite
// creates it once up front.
class BrowserPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
};

TEST_F(BrowserPagesTest, LocationsResolveToAbsolutePathsAndPageKinds) {
    TempTree tree;
    const QString dir = tree.MakeDir("docs/sub");
    tree.MakeFile("docs/page.html", "<html><body><p>hello</p></body></html>");
    tree.MakeFile("docs/readme.txt", "plain words\n");
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    tree.MakeFile("docs/data.bin", QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
    QImage(3, 3, QImage::Format_RGB32).save(tree.Path("docs/pic.png"));
    ::mkfifo(tree.Path("docs/pipe").toLocal8Bit().constData(), 0600);
    const QString root = tree.Path();
    const QString previous = QDir::currentPath();
    // Relative cases such as "sub", "page.html" and "pipe" resolve against this directory. The old
    // one is put back at the end, since the setting belongs to the whole process and the tree is
    // temporary.
    ASSERT_TRUE(QDir::setCurrent(tree.Path("docs")));

    using K = TBrowserPageKind;
    using E = TBrowserError;
    // One location as typed, the form it must be reported in, and the kind and error it must
    // resolve to. A location that is not local is reported unchanged.
    struct Case {
        QString location;
        QString reported;
        K kind;
        E error;
    };
    const Case cases[] = {
        {dir, dir, K::Folder, E::None},
        {dir + "/", dir, K::Folder, E::None},
        {root + "/docs/./sub/../sub", dir, K::Folder, E::None},
        {"sub", dir, K::Folder, E::None}, // relative to the current directory
        {QUrl::fromLocalFile(dir).toString(), dir, K::Folder, E::None},
        {"/", "/", K::Folder, E::None},
        {"page.html", root + "/docs/page.html", K::Html, E::None},
        {"readme.txt", root + "/docs/readme.txt", K::Text, E::None},
        {"pic.png", root + "/docs/pic.png", K::Image, E::None},
        {"data.bin", root + "/docs/data.bin", K::Error, E::UnsupportedType},
        // A pipe or a device would block or never end if read.
        {"pipe", root + "/docs/pipe", K::Error, E::UnsupportedType},
        {"/dev/zero", "/dev/zero", K::Error, E::UnsupportedType},
        {root + "/missing", root + "/missing", K::Error, E::NotFound},
        {"http://example.org/", "http://example.org/", K::Error, E::NotLocal},
        {"file://otherhost/share", "file://otherhost/share", K::Error, E::NotLocal},
    };
    for (const Case& c : cases) {
        // Resolving must return for the pipe and the device as well: opening a pipe that has no
        // writer would block here, and /dev/zero has no end.
        const TBrowserTarget t = ResolveBrowserLocation(c.location);
        EXPECT_EQ(t.location, c.reported) << c.location.toStdString();
        EXPECT_EQ(t.kind, c.kind) << c.location.toStdString();
        EXPECT_EQ(t.error, c.error) << c.location.toStdString();
    }
    QDir::setCurrent(previous);
}

TEST_F(BrowserPagesTest, OversizedAndUnreadableDocumentsShowTheErrorPage) {
    TempTree tree;
    const QString big = tree.MakeFile("big.txt", "x");
    // Extends the file to one byte above the limit. The added part takes no disk space, so the
    // size alone has to trigger the refusal.
    ASSERT_EQ(::truncate(big.toLocal8Bit().constData(), kMaxDocumentBytes + 1), 0); // sparse
    EXPECT_EQ(ResolveBrowserLocation(big).error, TBrowserError::TooLarge);

    // Mode 0 takes all access from the folder. The mode is restored after the check, so that the
    // tree can be cleaned up normally.
    const QString locked = tree.MakeDir("locked");
    ::chmod(locked.toLocal8Bit().constData(), 0);
    if (::geteuid() != 0) { // root reads everything
        EXPECT_EQ(ResolveBrowserLocation(locked).error, TBrowserError::AccessDenied);
    }
    ::chmod(locked.toLocal8Bit().constData(), 0700);

    // An image whose data is damaged resolves by its name but shows the error page.
    const QString broken = tree.MakeFile("broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    // Eight bytes are just the PNG signature with no image behind it. Resolving still gives Image,
    // and the damage shows only when CreateDocumentPage tries to load the file, so the reason is
    // read from the finished page.
    const TBrowserTarget t = ResolveBrowserLocation(broken);
    ASSERT_EQ(t.kind, TBrowserPageKind::Image);
    QWidget parent;
    QWidget* page = CreateDocumentPage(t, &parent, {});
    // The labels are found by object name, so renaming them in the page code breaks these lookups.
    auto* reason = page->findChild<QLabel*>("errorReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), BrowserErrorText(TBrowserError::Unreadable));
}

TEST_F(BrowserPagesTest, TheErrorPageShowsTheLocationAsPlainText) {
    QWidget parent;
    // Holds a tag and an entity. Both must appear as typed, whereas a label that detects rich text
    // by itself would show bold words and a bare ampersand.
    const QString hostile = "<b>not bold</b>&amp;";
    QWidget* page = CreateErrorPage(hostile, TBrowserError::NotFound, &parent);
    auto* where = page->findChild<QLabel*>("errorLocation");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->textFormat(), Qt::PlainText);
    EXPECT_EQ(where->text(), hostile);
    EXPECT_EQ(page->findChild<QLabel*>("errorTitle")->text(), BrowserErrorTitle());
    // An error page carries the same window class as a document page, so code that searches by
    // class finds either.
    EXPECT_EQ(WindowClassName(HandleFromWidget(page)), kDocumentViewClassName);
}

} // namespace
