// The application's exception display (text rules, silent abort, box form,
// caption) and the title rule.
#include <QMessageBox>
#include <memory>
#include <stdexcept>

#include "tests/forms/FormsTestSupport.h"

namespace {

struct DisplayCase {
    const char* name; // of the test case
    const char* outer;
    const char* inner; // null: nothing wrapped
    const char* shown;
};

// The full stop goes on when the last character's code is above U+002E.
const DisplayCase displayCases[] = {
    {"Letter", "letter", nullptr, "letter."},
    {"Digit", "digit 7", nullptr, "digit 7."},
    {"Japanese", "拡張子 .txt の画像形式は処理できません", nullptr,
     "拡張子 .txt の画像形式は処理できません."},
    {"FullStop", "already.", nullptr, "already."},
    {"Space", "ends in a space ", nullptr, "ends in a space "},
    {"Paren", "paren)", nullptr, "paren)"},
    {"Comma", "comma,", nullptr, "comma,"},
    {"Dash", "dash-", nullptr, "dash-"},
    {"Slash", "slash/", nullptr, "slash/."}, // U+002F is just above the full stop
    {"Newline", "newline\n", nullptr, "newline\n"},
    {"Empty", "", nullptr, ""},
    {"Innermost", "outer", "inner", "inner."},
    {"EmptyInnermost", "outer", "", "outer."}, // an empty innermost message falls back
};

// What a failing case prints: its name and the texts.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name << ": \"" << c.outer << "\""
        << (c.inner ? std::string(" wrapping \"") + c.inner + "\"" : "") << " shows \"" << c.shown
        << "\"";
}

class ExceptionDisplay : public FormsTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(ExceptionDisplay, ShowsInnermostMessageWithFullStopRule) {
    const DisplayCase& c = GetParam();
    Exception e(c.outer);
    if (c.inner) {
        // Two levels, so the innermost is not the direct inner one.
        auto middle = std::make_shared<EConvertError>("middle");
        middle->SetInnerException(std::make_shared<EInvalidGraphic>(c.inner));
        e.SetInnerException(middle);
    }
    try {
        throw e;
    } catch (...) {
        Application->HandleException(nullptr);
    }
    ASSERT_EQ(presenter.Shown.size(), 1u);
    EXPECT_EQ(presenter.Shown[0].Text, c.shown);
    EXPECT_EQ(presenter.Shown[0].Caption, Application->Title());
    EXPECT_EQ(presenter.Shown[0].Flags, MB_OK | MB_ICONSTOP);
}

INSTANTIATE_TEST_SUITE_P(Texts, ExceptionDisplay, ::testing::ValuesIn(displayCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FormsTest, AbortShowsNothingAndOtherFailuresShowTheirText) {
    try {
        throw EAbort();
    } catch (...) {
        Application->HandleException(nullptr);
    }
    EXPECT_TRUE(presenter.Shown.empty());

    // Foreign exceptions still reach the user instead of ending the program.
    try {
        throw std::runtime_error("out of range");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"out of range."});
}

TEST_F(FormsTest, OnExceptionReplacesTheBox) {
    std::string seen;
    Application->SetOnException([&](TObject*, const Exception& e) { seen = e.Message(); });
    try {
        throw EInvalidGraphic("handled elsewhere");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    Application->SetOnException(nullptr);
    EXPECT_EQ(seen, "handled elsewhere");
    EXPECT_TRUE(presenter.Shown.empty());
}

TEST_F(FormsTest, BoxWithoutActiveWindowHasNoOwner) {
    Application->ShowException(Exception("x"));
    ASSERT_EQ(presenter.Shown.size(), 1u);
    EXPECT_EQ(presenter.Shown[0].Owner, nullptr);
}

TEST_F(FormsTest, ShownMainFormOwnsTheBoxWhenNoWindowIsActive) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    Application->ProcessMessages();
    Application->ShowException(Exception("x"));
    ASSERT_EQ(presenter.Shown.size(), 1u);
    // Either way the main form: as the active window or as the fallback.
    EXPECT_EQ(presenter.Shown[0].Owner, form->Handle());
}

struct BoxCase {
    const char* name;
    UINT flags;
    bool owned;
};

const BoxCase boxCases[] = {
    {"ExceptionBox", MB_OK | MB_ICONSTOP, false},
    {"OwnedExceptionBox", MB_OK | MB_ICONSTOP, true},
    {"OwnedQuestion", MB_YESNO | MB_ICONQUESTION, true},
    {"OkCancelWarning", MB_OKCANCEL | MB_ICONWARNING, false},
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageBoxForm : public FormsTest, public ::testing::WithParamInterface<BoxCase> {};

// A dialog box: modal, its owner's, with the close box and no minimise or
// maximise box on its title bar.
TEST_P(MessageBoxForm, IsAModalDialogWithTheCloseBoxOnly) {
    const BoxCase& c = GetParam();
    TForm* form = nullptr;
    Application->CreateForm(form);
    TMessageBoxRequest r;
    r.Caption = "pictor";
    r.Text = "text.";
    r.Flags = c.flags;
    r.Owner = c.owned ? form->Handle() : nullptr;
    const std::unique_ptr<QMessageBox> box = CreateQtMessageBox(r);
    const Qt::WindowFlags f = box->windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog) << c.name;
    EXPECT_TRUE(f.testFlag(Qt::CustomizeWindowHint)) << c.name;
    EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint)) << c.name;
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint)) << c.name;
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint)) << c.name;
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint)) << c.name;
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << c.name;
    EXPECT_EQ(box->parentWidget(), c.owned ? form->Widget() : nullptr) << c.name;
    EXPECT_EQ(box->windowTitle().toStdString(), "pictor") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxForm, ::testing::ValuesIn(boxCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct TitleCase {
    const char* path;
    const char* title;
};

const TitleCase titleCases[] = {
    {"/usr/bin/pictor", "pictor"},
    {"/opt/tools/Pictor.exe", "Pictor"},
    {"/home/u/PICTOR", "Pictor"},
    {"/a.b/MyViewer.Tar.gz", "Myviewer"}, // a dot in a directory does not count
    {"Viewer", "Viewer"},
    {"/x/ÄRGER.bin", "Ärger"},
    {"/x/", ""},
};

TEST(ApplicationTitle, FollowsTheModuleFileName) {
    for (const TitleCase& c : titleCases)
        EXPECT_EQ(TitleFromModulePath(c.path), c.title) << c.path;
}

TEST_F(FormsTest, DefaultTitleComesFromTheExecutable) {
    EXPECT_EQ(Application->Title(), "forms_tests");
}

} // namespace
