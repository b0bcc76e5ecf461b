// What a location turns into in the browser: the normalised location, the kind
// of page (folder, document, error) and the widgets of the document pages.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QUrl;

// The window class of the browser's document and error pages.
inline constexpr const char* kDocumentViewClassName = "Internet Explorer_Server";

enum class TBrowserPageKind { Folder, Html, Text, Image, Error };

// Why a location shows the error page.
enum class TBrowserError {
    None,
    NotFound,
    AccessDenied,
    UnsupportedType,
    TooLarge,
    Unreadable,
    NotLocal, // a network address: this browser shows local places only
};

struct TBrowserTarget {
    // The location reported and shown: an absolute local path without a
    // trailing separator ("/" for the root), or the address as given when it
    // names no local place.
    QString location;
    TBrowserPageKind kind = TBrowserPageKind::Error;
    TBrowserError error = TBrowserError::None;
};

// Resolves `location` (a path, relative to the current directory, or a
// file: URL) and decides what it shows. Reads at most the file's first bytes.
TBrowserTarget ResolveBrowserLocation(const QString& location);

// The title and explanation the error page shows.
QString BrowserErrorTitle();
QString BrowserErrorText(TBrowserError error);

// Documents larger than this show the error page instead of being read whole.
inline constexpr qint64 kMaxDocumentBytes = 16LL * 1024 * 1024;

// A page widget for a document or the error page; its window is registered
// with the document class name. A document that cannot be read after all
// yields the error page. `navigate` is called for links the user follows.
QWidget* CreateDocumentPage(const TBrowserTarget& target, QWidget* parent,
                            std::function<void(const QString&)> navigate);
QWidget* CreateErrorPage(const QString& location, TBrowserError error, QWidget* parent);
