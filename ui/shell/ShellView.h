// The shell folder view: a window of class "SHELLDLL_DefView" holding the list
// window "SysListView32", which shows one folder in one of the view modes.
#pragma once

#include "ui/forms/Windows.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class FolderModel;
class FolderSortModel;
class QAbstractItemView;
class QFont;
class QItemSelectionModel;
class QListView;
class QModelIndex;
class QStackedLayout;
class QTreeView;
class ShellItemDelegate;

inline constexpr const char* kShellViewClassName = "SHELLDLL_DefView";
inline constexpr const char* kListViewClassName = "SysListView32";

// List-window style bits: the view type, and no column header in details.
inline constexpr LONG LVS_ICON = 0x0000;
inline constexpr LONG LVS_REPORT = 0x0001;
inline constexpr LONG LVS_SMALLICON = 0x0002;
inline constexpr LONG LVS_LIST = 0x0003;
inline constexpr LONG LVS_TYPEMASK = 0x0003;
inline constexpr LONG LVS_SHOWSELALWAYS = 0x0008;
inline constexpr LONG LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr LONG LVS_AUTOARRANGE = 0x0100;
inline constexpr LONG LVS_NOCOLUMNHEADER = 0x4000;

enum class TShellViewMode {
    ExtraLargeIcons, // 256 px
    LargeIcons,      // 96 px
    MediumIcons,     // 48 px
    SmallIcons,      // 16 px
    List,
    Details,
    Tiles,
    HideFileNames,
    Photos, // the older table's modes from here on
    Thumbnails,
    Icons,
};

// How a mode lays the entries out.
enum class TShellViewLayout {
    Icons,      // icon above the name, in rows
    SmallIcons, // small icon beside the name, in rows
    List,       // small icon beside the name, in columns
    Details,    // the column view with its header
    Tiles,      // icon with name, type and size beside it
};

struct TShellViewModeInfo {
    TShellViewMode mode;
    UINT commandId; // WM_COMMAND id sent to the browser window
    TShellViewLayout layout;
    int iconSize; // pixels
    bool showNames;
    bool thumbnails; // images show a preview instead of their type icon
};

// The mode of a view command id, or none for an id that is no view command.
std::optional<TShellViewMode> ShellViewModeFromCommand(UINT commandId);
const TShellViewModeInfo& ShellViewModeInfo(TShellViewMode mode);

// A name as the icon modes show it under the icon: at most `maxLines` lines
// of `width` pixels, broken between words (inside a word only where it is
// wider than a line), the last elided when the rest does not fit.
QStringList IconNameLines(const QString& name, const QFont& font, int width, int maxLines);

// Opens a file with the desktop's default application; when that cannot be
// started, a message box names the file and why. Tests replace it.
using TOpenFileHandler = std::function<void(const QString& path)>;
void SetOpenFileHandler(TOpenFileHandler handler);
void OpenFileWithDefaultApplication(const QString& path);

// The list window: one icon/list view and one details view over the same
// rows and selection, of which one is shown.
class ShellListWindow : public QWidget {
    Q_OBJECT
public:
    ShellListWindow(FolderSortModel* model, QWidget* parent);
    ~ShellListWindow() override;

    HWND Handle() const { return FHandle; }
    void ApplyMode(const TShellViewModeInfo& info);
    // The view now shown (for tests and focus).
    QAbstractItemView* CurrentView() const;
    QTreeView* DetailsView() const { return FDetails; }
    QListView* IconView() const { return FIcons; }
    bool HeaderVisible() const;

signals:
    void activated(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void updateHeader();
    // The grid and icon side of the icon modes for the view's height.
    void layoutIconCells();

    HWND FHandle = nullptr;
    QStackedLayout* FStack = nullptr;
    QListView* FIcons = nullptr;
    QTreeView* FDetails = nullptr;
    ShellItemDelegate* FDelegate = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    bool FDetailsMode = false;
    TShellViewModeInfo FInfo{};
};

class ShellFolderView : public QWidget {
    Q_OBJECT
public:
    ShellFolderView(const QString& folder, TShellViewMode mode, QWidget* parent);
    ~ShellFolderView() override;

    HWND Handle() const { return FHandle; }
    QString Folder() const;
    TShellViewMode Mode() const { return FMode; }
    void SetMode(TShellViewMode mode);
    bool Loading() const;
    ShellListWindow* ListWindow() const { return FList; }
    FolderModel* Model() const { return FModel; }

signals:
    // Double-click or Enter on a folder.
    void folderActivated(const QString& path);
    void loadingFinished();
    // The folder shown was removed.
    void folderGone();

private:
    void onActivated(const QModelIndex& index);

    HWND FHandle = nullptr;
    FolderModel* FModel = nullptr;
    FolderSortModel* FSorted = nullptr;
    ShellListWindow* FList = nullptr;
    TShellViewMode FMode = TShellViewMode::Details;
};
