// Push buttons and combo boxes over Qt's, with the platform's item objects,
// selection events and fixed-height owner-drawn items.
#include "ui/forms/StdCtrls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <cmath>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "ui/forms/BackingStore.h"
#include "ui/forms/ControlBridge.h"
#include "ui/forms/Forms.h"

// ---- TButton --------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TButton, TWinControl)

TButton::TButton(TComponent* owner) : TWinControl(owner, new BridgedWidget<QPushButton>(this)) {
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
    StoreWindowLongValue(Handle(), GWL_STYLE, WindowLongValue(Handle(), GWL_STYLE) | WS_TABSTOP);
    // Qt emits clicked for keyboard activation too, so Space on the focused button reaches Click()
    // by this same path.
    QObject::connect(button(), &QPushButton::clicked, [this]() { Click(); });
}

QPushButton* TButton::button() const {
    return static_cast<QPushButton*>(Widget());
}

void TButton::SetDefault(bool value) {
    FDefault = value;
    button()->setDefault(value);
}

void TButton::CaptionChanged() {
    button()->setText(QString::fromStdString(Caption()));
}

// ---- TComboBox ------------------------------------------------------------

RTL_IMPLEMENT_CLASS(TComboBox, TWinControl)

// Items of the owner-drawn styles: a fixed height, drawn by OnDrawItem on a
// canvas when it is set, else by the default item drawing.
class ComboItemDelegate : public QStyledItemDelegate {
public:
    ComboItemDelegate(TComboBox& combo, QObject* parent)
        : QStyledItemDelegate(parent), FCombo(combo) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(FCombo.ItemHeight());
        return s;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!FCombo.OnDrawItem()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const qreal dpr = painter->device()->devicePixelRatioF();
        BackingStore surface;
        const int w = static_cast<int>(std::ceil(option.rect.width() * dpr));
        const int h = static_cast<int>(std::ceil(option.rect.height() * dpr));
        TOwnerDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= odSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= odFocused;
        if (!(option.state & QStyle::State_Enabled))
            state |= odDisabled;
        try {
            surface.Resize(w, h);
            surface.Canvas().Brush()->SetColor(state & odSelected ? clHighlight : clWindow);
            surface.Canvas().FillRect(Rect(0, 0, w, h));
            FCombo.FItemCanvas = &surface.Canvas();
            FCombo.OnDrawItem()(&FCombo, index.row(), Rect(0, 0, w, h), state);
        } catch (...) {
            FCombo.FItemCanvas = nullptr;
            Application->HandleException(&FCombo);
            return;
        }
        FCombo.FItemCanvas = nullptr;
        GdiFlush();
        QImage image = surface.Image();
        image.setDevicePixelRatio(dpr);
        painter->drawImage(option.rect.topLeft(), image);
    }

private:
    TComboBox& FCombo;
};

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner, new BridgedWidget<QComboBox>(this)), FItems(*this) {
    SetBounds(0, 0, 145, 21);
    SetTabStop(true);
    QComboBox* box = comboWidget();
    box->setItemDelegate(new ComboItemDelegate(*this, box)); // the box owns it
    // Qt sends activated for the user's choice, even of the item already current, and not for
    // setCurrentIndex; so setting ItemIndex stays silent, and OnSelect can run without a change of
    // index.
    QObject::connect(box, &QComboBox::activated, [this](int) {
        Select();
        Change();
    });
    applyStyle();
}

TComboBox::~TComboBox() = default;

QComboBox* TComboBox::comboWidget() const {
    return static_cast<QComboBox*>(Widget());
}

void TComboBox::SetStyle(TComboBoxStyle value) {
    FStyle = value;
    applyStyle();
}

// Zero and negative heights are ignored and the old height stays, whereas SetDropDownCount raises
// such values to 1.
void TComboBox::SetItemHeight(int value) {
    if (value <= 0)
        return;
    FItemHeight = value;
    applyStyle();
}

void TComboBox::SetDropDownCount(int value) {
    FDropDownCount = std::max(value, 1);
    comboWidget()->setMaxVisibleItems(FDropDownCount);
}

void TComboBox::SetOnDrawItem(TDrawItemEvent handler) {
    FOnDrawItem = std::move(handler);
    comboWidget()->update();
}

// Pushes the stored style and drop-down count into the Qt box; it can be called repeatedly, since
// it puts back the current index it found.
void TComboBox::applyStyle() {
    QComboBox* box = comboWidget();
    const int index = box->currentIndex();
    box->setEditable(FStyle == csDropDown || FStyle == csSimple);
    box->setMaxVisibleItems(FDropDownCount);
    if (auto* view = qobject_cast<QListView*>(box->view()))
        view->setUniformItemSizes(FStyle != csOwnerDrawVariable);
    if (box->currentIndex() != index)
        box->setCurrentIndex(index);
}

int TComboBox::ItemIndex() const {
    return comboWidget()->currentIndex();
}

// An index outside the list clears the selection instead of throwing: with 3 items, both 3 and -5
// become -1.
void TComboBox::SetItemIndex(int value) {
    if (value < -1 || value >= FItems.Count())
        value = -1;
    comboWidget()->setCurrentIndex(value);
}

bool TComboBox::DroppedDown() const {
    QAbstractItemView* view = comboWidget()->view();
    return view && view->isVisible();
}

void TComboBox::SetDroppedDown(bool value) {
    if (value)
        comboWidget()->showPopup();
    else
        comboWidget()->hidePopup();
}

void TComboBox::Change() {
    if (FOnChange)
        Guarded([this] { FOnChange(this); });
}

void TComboBox::Select() {
    if (FOnSelect)
        Guarded([this] { FOnSelect(this); });
}

// ---- TComboBoxStrings -----------------------------------------------------

int TComboBoxStrings::Count() const {
    return FOwner.comboWidget()->count();
}

void TComboBoxStrings::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
}

std::string TComboBoxStrings::Get(int index) const {
    checkIndex(index);
    return FOwner.comboWidget()->itemText(index).toStdString();
}

intptr_t TComboBoxStrings::Objects(int index) const {
    checkIndex(index);
    return static_cast<intptr_t>(FOwner.comboWidget()->itemData(index).toLongLong());
}

void TComboBoxStrings::SetObjects(int index, intptr_t value) {
    checkIndex(index);
    FOwner.comboWidget()->setItemData(index, QVariant::fromValue<qlonglong>(value));
}

int TComboBoxStrings::AddObject(const std::string& text, intptr_t object) {
    QComboBox* box = FOwner.comboWidget();
    // Qt selects the first item added; the platform's list keeps no selection.
    const int selected = box->currentIndex();
    box->addItem(QString::fromStdString(text), QVariant::fromValue<qlonglong>(object));
    if (box->currentIndex() != selected)
        box->setCurrentIndex(selected);
    return box->count() - 1;
}

void TComboBoxStrings::Insert(int index, const std::string& text) {
    if (index < 0 || index > Count())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
    QComboBox* box = FOwner.comboWidget();
    const int selected = box->currentIndex();
    box->insertItem(index, QString::fromStdString(text), QVariant::fromValue<qlonglong>(0));
    if (selected < 0 && box->currentIndex() != -1)
        box->setCurrentIndex(-1);
}

void TComboBoxStrings::Delete(int index) {
    checkIndex(index);
    FOwner.comboWidget()->removeItem(index);
}

void TComboBoxStrings::Clear() {
    FOwner.comboWidget()->clear();
}

int TComboBoxStrings::IndexOf(const std::string& text) const {
    const int n = Count();
    const QString t = QString::fromStdString(text);
    for (int i = 0; i < n; ++i) {
        // The platform's list compares case-insensitively.
        if (FOwner.comboWidget()->itemText(i).compare(t, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
