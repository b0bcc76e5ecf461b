// Forms and controls: border icons, first-show placement, alignment, and the
// combo box's items, selection events and fixed item height.
#include <QComboBox>
#include <QListView>
#include <QScreen>
#include <QTimer>

#include "tests/forms/FormsTestSupport.h"
#include "ui/forms/ExtCtrls.h"
#include "ui/forms/StdCtrls.h"

namespace {

// Sets properties on forms and controls and checks the outcome on the Qt widget underneath, in the
// window style word or through the control's own getters. The table-driven tests create one form
// per row and destroy it at the end of the row, so rows cannot affect each other through a
// leftover form. Work that Qt does through events is finished by ProcessMessages before results
// are read. The closing tests use the fixture's presenter to catch an exception from a creation
// handler, and timers to act while the main loop is running.
struct IconsCase {
    TBorderIcons icons;
    bool close, minimize, maximize;
};

const IconsCase iconsCases[] = {
    {{biSystemMenu}, true, false, false},
    {{biSystemMenu, biMinimize}, true, true, false},
    {{biSystemMenu, biMinimize, biMaximize}, true, true, true},
    {{biMinimize, biMaximize}, false, false, false}, // no system menu: no boxes at all
};

TEST_F(FormsTest, BorderIconsGiveTheWindowHints) {
    for (const IconsCase& c : iconsCases) {
        TForm* form = nullptr;
        Application->CreateForm(form);
        form->SetBorderIcons(c.icons);
        const Qt::WindowFlags f = form->Widget()->windowFlags();
        // The mask leaves the flag's own bit value, so it is reduced to bool before the
        // comparison. The style word must then agree with the Qt hints on both boxes.
        EXPECT_EQ(bool(f & Qt::WindowCloseButtonHint), c.close);
        EXPECT_EQ(bool(f & Qt::WindowMinimizeButtonHint), c.minimize);
        EXPECT_EQ(bool(f & Qt::WindowMaximizeButtonHint), c.maximize);
        const LONG style = WindowLongValue(form->Handle(), GWL_STYLE);
        EXPECT_EQ(bool(style & WS_MINIMIZEBOX), c.minimize);
        EXPECT_EQ(bool(style & WS_MAXIMIZEBOX), c.maximize);
        EXPECT_TRUE(style & WS_THICKFRAME); // sizeable stays
        Application->DestroyForms();
    }
}

struct PlacementCase {
    TPosition position;
    int clientWidth, clientHeight;
    int expectLeft, expectTop; // -1: centred on the screen
};

TEST_F(FormsTest, FirstShowPlacesTheFrame) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const PlacementCase cases[] = {
        {poMainFormCenter, 459, 329, -1, -1},
        {poScreenCenter, 300, 200, -1, -1},
        {poDesigned, 300, 200, 434, 176},
        // Larger than the screen: held at the desktop's left and top edges.
        {poMainFormCenter, screen.width() + 200, screen.height() + 100, 0, 0},
    };
    for (const PlacementCase& c : cases) {
        TForm* form = nullptr;
        Application->CreateForm(form);
        // Every row starts from the same designed position: poDesigned has to keep it and the
        // other rows have to override it.
        form->SetLeft(434);
        form->SetTop(176);
        form->SetClientWidth(c.clientWidth);
        form->SetClientHeight(c.clientHeight);
        form->SetPosition(c.position);
        form->Show();
        Application->ProcessMessages();
        // Centring uses the whole frame and not the client area, and the frame is read once the
        // form is shown. On a screen 800 wide, a frame 459 wide gives (800 - 459) / 2 = 170.
        const QRect frame = form->Widget()->frameGeometry();
        const int left = c.expectLeft >= 0 ? c.expectLeft : (screen.width() - frame.width()) / 2;
        const int top = c.expectTop >= 0 ? c.expectTop : (screen.height() - frame.height()) / 2;
        EXPECT_EQ(form->Left(), left) << c.clientWidth;
        EXPECT_EQ(form->Top(), top) << c.clientWidth;
        EXPECT_EQ(form->ClientWidth(), c.clientWidth);
        // Later moves are the user's: the form stays where it is put.
        form->SetLeft(5);
        // Events run before the check, so a placement repeated by a late event would show up here.
        Application->ProcessMessages();
        EXPECT_EQ(form->Left(), 5);
        Application->DestroyForms();
    }
}

// A window manager's snap or tile moves the frame, then resizes it; the
// window must not go back to the centre. The form is covered by an opaque
// child, so its own paint never runs.
TEST_F(FormsTest, MovedThenResizedFromOutsideStaysWhereItIsPut) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetClientWidth(459);
    form->SetClientHeight(329);
    form->SetPosition(poMainFormCenter);
    auto* body = new TPanel(form);
    body->SetParent(form);
    body->SetAlign(alClient);
    form->Show();
    Application->ProcessMessages();
    QWidget* w = form->Widget();
    // Goes to the Qt widget directly, so the form's own setters are not involved, as with a change
    // from outside.
    w->move(0, 0);
    Application->ProcessMessages();
    w->resize(960, 1000);
    Application->ProcessMessages();
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->size(), QSize(960, 1000));
    // A resize alone (no move first) is the user's as well.
    w->resize(700, 500);
    Application->ProcessMessages();
    EXPECT_EQ(w->pos(), QPoint(0, 0));
}

TEST_F(FormsTest, AlignedChildrenFollowEveryResize) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetClientWidth(415);
    form->SetClientHeight(287);
    auto* bar = new TPanel(form);
    bar->SetParent(form);
    bar->SetHeight(34);
    bar->SetAlign(alTop);
    // Created before the bottom panel, yet it must get only what both bars leave: from 34 down to
    // 287 - 20 = 267.
    auto* body = new TPanel(form);
    body->SetParent(form);
    body->SetAlign(alClient);
    auto* bottom = new TPanel(form);
    bottom->SetParent(form);
    bottom->SetHeight(20);
    bottom->SetAlign(alBottom);
    form->Show();
    Application->ProcessMessages();
    EXPECT_EQ(bar->BoundsRect(), Rect(0, 0, 415, 34));
    EXPECT_EQ(body->BoundsRect(), Rect(0, 34, 415, 267));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 267, 415, 287));

    form->SetClientWidth(500);
    form->SetClientHeight(400);
    Application->ProcessMessages();
    EXPECT_EQ(bar->BoundsRect(), Rect(0, 0, 500, 34));
    EXPECT_EQ(body->BoundsRect(), Rect(0, 34, 500, 380));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 380, 500, 400));
}

TEST_F(FormsTest, ComboBoxKeepsItemObjectsAndReportsOnlyUserChoices) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    auto* combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetStyle(csOwnerDrawFixed);
    combo->SetItemHeight(18);
    combo->SetDropDownCount(12);
    // Each entry holds the index as read inside the handler, so the log checks the order of the
    // events and that the index is already set.
    std::vector<std::string> events;
    combo->SetOnSelect(
        [&](TObject*) { events.push_back("select " + std::to_string(combo->ItemIndex())); });
    combo->SetOnChange(
        [&](TObject*) { events.push_back("change " + std::to_string(combo->ItemIndex())); });

    const std::pair<const char*, intptr_t> items[] = {
        {"特大アイコン", 28749}, {"大アイコン", 28751},
        {"中アイコン", 28750},   {"小アイコン", 28752},
        {"一覧", 28753},         {"詳細", 28747},
        {"並べて表示", 28748},   {"ファイル名を非表示", 28727},
    };
    for (const auto& [text, id] : items)
        combo->Items().AddObject(text, id);
    EXPECT_EQ(combo->ItemIndex(), -1); // adding selects nothing
    ASSERT_EQ(combo->Items().Count(), 8);
    combo->SetItemIndex(combo->Items().IndexOf("詳細"));
    EXPECT_EQ(combo->ItemIndex(), 5);
    EXPECT_EQ(combo->Items().Objects(combo->ItemIndex()), 28747);
    EXPECT_EQ(combo->Items()[7], "ファイル名を非表示");
    EXPECT_TRUE(events.empty()); // setting the index runs no event

    QComboBox* box = combo->comboWidget();
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->maxVisibleItems(), 12);
    auto* view = qobject_cast<QListView*>(box->view());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->sizeHintForRow(0), 18);

    // QComboBox does not emit activated for a change made in code, so the test moves the index and
    // then emits the signal itself. The one signal must give both events, select first.
    box->setCurrentIndex(2);
    emit box->activated(2); // what a pick in the list sends
    EXPECT_EQ(events, (std::vector<std::string>{"select 2", "change 2"}));
    // Eight items make 0 to 7 valid, so 8 is the first index past the end.
    EXPECT_THROW(combo->Items().Objects(8), EListError);
    EXPECT_THROW(combo->Items().Get(-1), EListError);
}

TEST_F(FormsTest, ExceptionInOnCreateIsShownBeforeTheWindowAndCreationCompletes) {
    class TFailingForm : public TForm {
    public:
        // The handler is set in the constructor so that it is in place when CreateForm runs the
        // creation event.
        explicit TFailingForm(TComponent* owner) : TForm(owner) {
            SetOnCreate([](TObject*) { throw EInvalidGraphic("作成に失敗"); });
        }
    };
    // Starts true, so the check below passes only if the presenter ran and found the window
    // hidden.
    bool visibleWhenShown = true;
    TFailingForm* form = nullptr;
    presenter.OnShow = [&](const TMessageBoxRequest&) {
        // The box can come up while CreateForm is still at work, so a form pointer that is still
        // null counts as not visible.
        visibleWhenShown = form && form->Widget()->isVisible();
    };
    Application->CreateForm(form);
    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"作成に失敗."});
    EXPECT_FALSE(visibleWhenShown);
    EXPECT_EQ(Application->MainForm(), form);
}

TEST_F(FormsTest, RunEndsWhenTheMainWindowCloses) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    TForm* second = nullptr;
    Application->CreateForm(second);
    // A zero timer fires only when events are processed, which puts these steps inside Run.
    QTimer::singleShot(0, [&] {
        second->Show();
        second->Close(); // another form closing leaves the loop running
        // A second timer moves this to a later turn, so Run has to outlast the closing of the
        // other form to reach it.
        QTimer::singleShot(0, [&] { form->Close(); });
    });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(form->Widget()->isVisible());
}

} // namespace
