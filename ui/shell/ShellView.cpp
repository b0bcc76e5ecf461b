// The folder view windows and the view modes the browser's commands select.
// The details header follows the list window's LVS_NOCOLUMNHEADER style bit.

#include "ui/shell/ShellView.h"

#include "ui/forms/Forms.h"
#include "ui/shell/NativePaths.h"
#include "ui/shell/ShellFolderModel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace {

using L = TShellViewLayout;
using M = TShellViewMode;

// Command ids are those the shell's folder view answers to; the older table
// is that of the shells before version 6.
const std::array<TShellViewModeInfo, 14> kModes = {{
    {M::ExtraLargeIcons, 28749, L::Icons, 256, true, true},
    {M::LargeIcons, 28751, L::Icons, 96, true, true},
    {M::MediumIcons, 28750, L::Icons, 48, true, true},
    {M::SmallIcons, 28752, L::SmallIcons, 16, true, false},
    {M::List, 28753, L::List, 16, true, false},
    {M::Details, 28747, L::Details, 16, true, false},
    {M::Tiles, 28748, L::Tiles, 48, true, true},
    {M::HideFileNames, 28727, L::Icons, 96, false, true},
    {M::Photos, 28719, L::Icons, 256, true, true},
    {M::Thumbnails, 28717, L::Icons, 96, true, true},
    {M::Tiles, 28718, L::Tiles, 48, true, true},
    {M::Icons, 28713, L::Icons, 32, true, false},
    {M::List, 28715, L::List, 16, true, false},
    {M::Details, 28716, L::Details, 16, true, false},
}};

// Column width of the small-icon and list modes.
constexpr int kListColumnWidth = 200;
// Space around an icon cell's contents, so that icons never touch the edge
// of the view or each other.
constexpr int kCellPadding = 6;
// Lines of a name under its icon.
constexpr int kIconNameLines = 2;

// The handler lives in a function-local static, built on first use, and comes back by reference so
// that SetOpenFileHandler can assign to it. An empty handler means that files go to the desktop.
TOpenFileHandler& openFileHandler() {
    static TOpenFileHandler handler;
    return handler;
}

// Tiles share LVS_ICON with the icon modes, so the style bits alone cannot tell the two apart;
// code that must know reads the layout.
LONG listTypeBits(TShellViewLayout layout) {
    switch (layout) {
    case L::Details:
        return LVS_REPORT;
    case L::SmallIcons:
        return LVS_SMALLICON;
    case L::List:
        return LVS_LIST;
    case L::Icons:
    case L::Tiles:
        break;
    }
    return LVS_ICON;
}

} // namespace

// Draws an entry as its mode wants it: plain, as a tile, or without a name.
class ShellItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void SetLayout(const TShellViewModeInfo& info) { FInfo = info; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (FInfo.layout == L::Tiles)
            return {FInfo.iconSize + 200, FInfo.iconSize + 12};
        if (FInfo.layout == L::Icons && !FInfo.showNames)
            return {FInfo.iconSize + 8, FInfo.iconSize + 8};
        // The whole cell, so that the name has the cell's width to wrap in.
        if (FInfo.layout == L::Icons && FCell.isValid())
            return FCell;
        // One width for every entry: the views use uniform item sizes, which
        // would otherwise take the first name's width for all of them.
        if (FInfo.layout == L::SmallIcons || FInfo.layout == L::List)
            return {kListColumnWidth, qMax(FInfo.iconSize, option.fontMetrics.height()) + 4};
        return QStyledItemDelegate::sizeHint(option, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (FInfo.layout == L::Icons) {
            paintIconCell(painter, option, index);
            return;
        }
        if (FInfo.layout != L::Tiles) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const int s = FInfo.iconSize;
        const QRect r = option.rect.adjusted(6, 6, -6, -6);
        const QRect iconRect(r.left(), r.top() + (r.height() - s) / 2, s, s);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);

        const QModelIndex type = index.siblingAtColumn(fcType);
        const QModelIndex size = index.siblingAtColumn(fcSize);
        const QStringList lines = {name, type.data().toString(), size.data().toString()};
        QRect text = r.adjusted(s + 8, 0, 0, 0);
        const int lineHeight = opt.fontMetrics.height();
        text.setTop(r.top() + (r.height() - lineHeight * 3) / 2);
        painter->save();
        for (int i = 0; i < lines.size(); ++i) {
            const QPalette::ColorRole role = (opt.state & QStyle::State_Selected)
                                                 ? QPalette::HighlightedText
                                             : i == 0 ? QPalette::Text
                                                      : QPalette::PlaceholderText;
            painter->setPen(opt.palette.color(role));
            const QRect line(text.left(), text.top() + i * lineHeight, text.width(), lineHeight);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              opt.fontMetrics.elidedText(lines[i], Qt::ElideRight, line.width()));
        }
        painter->restore();
    }

    // The icon side of the icon modes, smaller than the mode's where the
    // view is too low for the icon and its name, and the cell it sits in.
    void SetIconCell(int side, QSize cell) {
        FIconSide = side;
        FCell = cell;
    }

protected:
    // As file managers lay out icons: the icon (or thumbnail, never enlarged)
    // centred in a square at the top of the cell, the name under it in up to
    // two centred lines, the last elided.
    void paintIconCell(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = opt.text;
        const QIcon icon = opt.icon;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const int s = FIconSide > 0 ? FIconSide : FInfo.iconSize;
        const QRect r = option.rect.adjusted(kCellPadding, kCellPadding, -kCellPadding, 0);
        const QRect square(r.left() + (r.width() - s) / 2, r.top(), s, s);
        const qreal dpr = opt.widget ? opt.widget->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = icon.pixmap(QSize(s, s), dpr);
        QSize shown = pixmap.deviceIndependentSize().toSize();
        if (shown.width() > s || shown.height() > s)
            shown.scale(s, s, Qt::KeepAspectRatio);
        painter->drawPixmap(QRect(square.left() + (s - shown.width()) / 2,
                                  square.top() + (s - shown.height()) / 2, shown.width(),
                                  shown.height()),
                            pixmap);
        if (!FInfo.showNames)
            return;
        const QFontMetrics& fm = opt.fontMetrics;
        const QRect text(r.left(), square.bottom() + 1 + kCellPadding, r.width(), fm.height() * 2);
        painter->save();
        painter->setPen(opt.palette.color(
            (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        const QStringList lines = IconNameLines(name, opt.font, text.width(), kIconNameLines);
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(
                QRect(text.left(), text.top() + i * fm.height(), text.width(), fm.height()),
                Qt::AlignHCenter | Qt::AlignTop, lines[i]);
        painter->restore();
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!FInfo.showNames) {
            option->text.clear();
            option->features &= ~QStyleOptionViewItem::HasDisplay;
        }
    }

private:
    TShellViewModeInfo FInfo = kModes[5];
    int FIconSide = 0;
    QSize FCell;
};

QStringList IconNameLines(const QString& name, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (name.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int end = 0;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (end < name.size() && !lines.isEmpty()) {
        // The rest does not fit: the last line ends in an ellipsis.
        const QString last = name.mid(layout.lineAt(int(lines.size()) - 1).textStart());
        lines.back() = QFontMetrics(font).elidedText(last, Qt::ElideRight, width);
    }
    return lines;
}

// Searches the newer and the older command ids alike: 28747 and 28716 both give Details. An id
// outside the table gives nullopt, which leaves the caller to treat it as no view command.
std::optional<TShellViewMode> ShellViewModeFromCommand(UINT commandId) {
    for (const TShellViewModeInfo& info : kModes)
        if (info.commandId == commandId)
            return info.mode;
    return std::nullopt;
}

// Some modes have two rows, and the first one wins: List comes back with id 28753 even if 28715
// selected it. The reference points into the constant table, so it stays valid after the call.
const TShellViewModeInfo& ShellViewModeInfo(TShellViewMode mode) {
    for (const TShellViewModeInfo& info : kModes)
        if (info.mode == mode)
            return info;
    // A mode without a row is shown as Details.
    return kModes[5];
}

void SetOpenFileHandler(TOpenFileHandler handler) {
    // Passing an empty handler brings back the desktop's launcher. Nothing locks the handler, so
    // set it on the thread that opens files.
    openFileHandler() = std::move(handler);
}

void OpenFileWithDefaultApplication(const QString& path) {
    if (openFileHandler()) {
        openFileHandler()(path);
        return;
    }
    // Through the desktop's launcher, never a command line of ours, so no
    // file name can become part of a command.
    // The URL percent-encodes the name's own bytes, so a name that is not
    // UTF-8 reaches the application unchanged.
    const QByteArray encoded = "file://" + NativeFromPath(path).toPercentEncoding("/");
    if (QDesktopServices::openUrl(QUrl::fromEncoded(encoded, QUrl::StrictMode)))
        return;
    const QString reason =
        QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
            ? QStringLiteral("既定のアプリケーションを起動する xdg-open が見つかりません")
            : QStringLiteral("既定のアプリケーションを起動できませんでした");
    Application->MessageBox(
        QStringLiteral("ファイル %1 を開けません。%2").arg(DisplayPath(path), reason).toStdString(),
        Application->Title(), MB_OK | MB_ICONSTOP);
}

ShellListWindow::ShellListWindow(FolderSortModel* model, QWidget* parent) : QWidget(parent) {
    FStack = new QStackedLayout(this);
    FStack->setContentsMargins(0, 0, 0, 0);

    FIcons = new QListView(this);
    FIcons->setModel(model);
    FIcons->setMovement(QListView::Static);
    FIcons->setResizeMode(QListView::Adjust);
    FIcons->setUniformItemSizes(true); // keeps layout linear at many thousand rows
    FIcons->setLayoutMode(QListView::Batched);
    FIcons->setBatchSize(500);
    FIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FIcons->setWordWrap(true);

    FDetails = new QTreeView(this);
    FDetails->setModel(model);
    FDetails->setRootIsDecorated(false);
    FDetails->setItemsExpandable(false);
    FDetails->setUniformRowHeights(true);
    FDetails->setAllColumnsShowFocus(true);
    FDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FDetails->setSortingEnabled(true);
    FDetails->sortByColumn(fcName, Qt::AscendingOrder);
    FDetails->header()->setStretchLastSection(false);
    FDetails->header()->setSectionsMovable(false);
    FDetails->setColumnWidth(fcName, 220);
    FDetails->setColumnWidth(fcModified, 130);
    FDetails->setColumnWidth(fcType, 180); // "平文テキストドキュメント" at 12 px
    FDetails->setColumnWidth(fcSize, 90);

    // One selection for both views, as there is one list.
    FSelection = FDetails->selectionModel();
    QItemSelectionModel* iconSelection = FIcons->selectionModel();
    FIcons->setSelectionModel(FSelection);
    delete iconSelection;

    FDelegate = new ShellItemDelegate(this);
    FIcons->setItemDelegate(FDelegate);

    FStack->addWidget(FIcons);
    FStack->addWidget(FDetails);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(FIcons), static_cast<QAbstractItemView*>(FDetails)})
        connect(view, &QAbstractItemView::activated, this, &ShellListWindow::activated);

    FHandle = RegisterWindowHandle(this, kListViewClassName,
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS |
                                       LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE |
                                       LVS_REPORT);
    SetWindowMessageHandler(FHandle, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return windowProc(message, wParam, lParam);
    });
}

ShellListWindow::~ShellListWindow() {
    if (IsWindowHandle(FHandle))
        SetWindowMessageHandler(FHandle, {});
}

LRESULT ShellListWindow::windowProc(UINT message, WPARAM wParam, LPARAM) {
    // GWL_STYLE is negative, so wParam is turned back into a signed number before comparing.
    // Changes to the extended style are ignored.
    if (message == WM_STYLECHANGED && int(wParam) == GWL_STYLE)
        updateHeader();
    return 0;
}

void ShellListWindow::ApplyMode(const TShellViewModeInfo& info) {
    FDetailsMode = info.layout == L::Details;
    FInfo = info;
    const LONG style = WindowLongValue(FHandle, GWL_STYLE);
    StoreWindowLongValue(FHandle, GWL_STYLE, (style & ~LVS_TYPEMASK) | listTypeBits(info.layout));

    const bool hadFocus = CurrentView()->hasFocus();
    FDelegate->SetLayout(info);
    if (auto* model = qobject_cast<FolderSortModel*>(FIcons->model()))
        if (auto* source = qobject_cast<FolderModel*>(model->sourceModel()))
            source->SetIconSize(info.iconSize, info.thumbnails);
    const QSize icon(info.iconSize, info.iconSize);
    FDetails->setIconSize(icon);
    FIcons->setIconSize(icon);
    switch (info.layout) {
    case L::Icons:
        FIcons->setViewMode(QListView::IconMode);
        FIcons->setFlow(QListView::LeftToRight);
        FIcons->setSpacing(0);
        layoutIconCells();
        break;
    case L::Tiles:
        FIcons->setViewMode(QListView::IconMode);
        FIcons->setFlow(QListView::LeftToRight);
        FIcons->setGridSize(QSize(info.iconSize + 200, info.iconSize + 12));
        FIcons->setSpacing(0);
        break;
    case L::SmallIcons:
    case L::List:
        FIcons->setViewMode(QListView::ListMode);
        FIcons->setFlow(info.layout == L::List ? QListView::TopToBottom : QListView::LeftToRight);
        FIcons->setWrapping(true);
        FIcons->setGridSize(QSize());
        FIcons->setSpacing(1);
        break;
    case L::Details:
        break;
    }
    // IconMode turns free movement on; entries stay in their sorted places.
    FIcons->setMovement(QListView::Static);
    FIcons->setResizeMode(QListView::Adjust);
    FStack->setCurrentWidget(FDetailsMode ? static_cast<QWidget*>(FDetails) : FIcons);
    setFocusProxy(CurrentView());
    if (hadFocus)
        CurrentView()->setFocus();
    updateHeader();
}

void ShellListWindow::layoutIconCells() {
    if (FInfo.layout != L::Icons)
        return;
    // The icon shrinks where the view is too low for a whole cell, so that
    // one row of icons and their names is always in sight.
    const int nameHeight = FInfo.showNames ? fontMetrics().height() * 2 + kCellPadding : 0;
    // The list window's own height: the icon view may not be laid out yet.
    const int frame = 2 * FIcons->frameWidth();
    const int room = height() - frame - 2 * kCellPadding - nameHeight;
    const int side = qBound(16, room, FInfo.iconSize);
    // Wider cells for small icons, so that names are not cut to a few letters.
    const int width =
        FInfo.showNames ? qMax(side + 2 * kCellPadding + 16, 104) : side + 2 * kCellPadding;
    const QSize grid(width, side + 2 * kCellPadding + nameHeight);
    FDelegate->SetIconCell(side, grid);
    if (FIcons->gridSize() != grid)
        FIcons->setGridSize(grid);
}

void ShellListWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutIconCells();
}

QAbstractItemView* ShellListWindow::CurrentView() const {
    if (FDetailsMode)
        return FDetails;
    return FIcons;
}

bool ShellListWindow::HeaderVisible() const {
    return FDetailsMode && !FDetails->header()->isHidden();
}

void ShellListWindow::updateHeader() {
    const bool suppressed = (WindowLongValue(FHandle, GWL_STYLE) & LVS_NOCOLUMNHEADER) != 0;
    FDetails->header()->setHidden(suppressed);
}

ShellFolderView::ShellFolderView(const QString& folder, TShellViewMode mode, QWidget* parent)
    : QWidget(parent) {
    FModel = new FolderModel(this);
    FSorted = new FolderSortModel(this);
    FSorted->setSourceModel(FModel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FHandle = RegisterWindowHandle(this, kShellViewClassName,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP,
                                   WS_EX_CONTROLPARENT);
    FList = new ShellListWindow(FSorted, this);
    layout->addWidget(FList);
    setFocusProxy(FList);
    connect(FList, &ShellListWindow::activated, this, &ShellFolderView::onActivated);
    connect(FModel, &FolderModel::finished, this, &ShellFolderView::loadingFinished);
    connect(FModel, &FolderModel::folderGone, this, &ShellFolderView::folderGone);
    SetMode(mode);
    FModel->SetFolder(folder);
}

// Model, proxy and list are child objects, deleted by the base class. The model's destructor stops
// the lister thread and waits for it, so closing a view during listing may pause briefly.
ShellFolderView::~ShellFolderView() = default;

QString ShellFolderView::Folder() const {
    return FModel->Folder();
}

bool ShellFolderView::Loading() const {
    return FModel->Loading();
}

void ShellFolderView::SetMode(TShellViewMode mode) {
    FMode = mode;
    FList->ApplyMode(ShellViewModeInfo(mode));
}

void ShellFolderView::onActivated(const QModelIndex& index) {
    // The path role answers alike for each column, so activating any cell of a details row works.
    // An invalid index gives an empty path and is ignored.
    const QString path = index.data(FolderModel::PathRole).toString();
    if (path.isEmpty())
        return;
    // Folders are only announced; this view keeps showing its own folder, and whoever receives the
    // signal decides where to go.
    if (index.data(FolderModel::IsDirRole).toBool())
        emit folderActivated(path);
    else
        OpenFileWithDefaultApplication(path);
}
