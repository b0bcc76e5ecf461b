// Resolving a location, and the document and error pages the browser shows.
// Only regular files are ever opened, so a device or a pipe cannot hang it.

#include "ui/shell/BrowserPages.h"

#include "ui/forms/Windows.h"
#include "ui/shell/NativePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr LONG kPageStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN;

// Matches the canonical name first and then each alias, since QImageReader may list a format under
// another name than the MIME database uses. The supported list is built on the first call and kept
// for later ones.
bool isImageType(const QMimeType& type) {
    static const QList<QByteArray> supported = QImageReader::supportedMimeTypes();
    if (supported.contains(type.name().toLatin1()))
        return true;
    for (const QString& alias : type.aliases())
        if (supported.contains(alias.toLatin1()))
            return true;
    return false;
}

// Kind Error with its reason is what later makes the browser build an error page; `location` is
// the text that page displays.
TBrowserTarget errorTarget(const QString& location, TBrowserError error) {
    return {location, TBrowserPageKind::Error, error};
}

// The file's bytes, or nothing when it cannot be read whole.
std::optional<QByteArray> readDocument(const QString& path) {
    QFile file;
    if (!OpenPathForReading(file, path))
        return std::nullopt;
    QByteArray data = file.read(kMaxDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > kMaxDocumentBytes)
        return std::nullopt;
    return data;
}

QString decodeText(const QByteArray& data, bool html) {
    // For HTML both a byte order mark and a charset in a meta tag count; for plain text just the
    // byte order mark does. When no supported encoding comes out of this, the bytes are decoded as
    // UTF-8.
    std::optional<QStringConverter::Encoding> encoding =
        html ? QStringConverter::encodingForHtml(data) : QStringConverter::encodingForData(data);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(data);
}

// Each page built in this file passes through here before it is returned, so window lookups by
// class name can find it. The same pointer comes back, which lets callers register and return in
// one step.
QWidget* registered(QWidget* page) {
    RegisterWindowHandle(page, kDocumentViewClassName, kPageStyle);
    return page;
}

QWidget* createHtmlPage(const QString& path, const QByteArray& data, QWidget* parent,
                        std::function<void(const QString&)> navigate) {
    auto* browser = new QTextBrowser(parent);
    // With both settings off, a click merely emits anchorClicked. The widget would otherwise load
    // the link itself, past the browser's history.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    // Relative resources, such as images beside the document, are looked up in the document's own
    // folder.
    browser->setSearchPaths({QFileInfo(path).absolutePath()});
    const QUrl base = QUrl::fromLocalFile(path);
    browser->document()->setBaseUrl(base);
    browser->setHtml(decodeText(data, true));
    // The page is the connection's context object, so the handler goes away with it; `base` and
    // `navigate` are copied because this function has returned by then.
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                     [browser, base, navigate](const QUrl& link) {
                         const QUrl target = base.resolved(link);
                         // In /docs/a.html the link "#top" resolves to the same URL plus a
                         // fragment, so it scrolls in place and adds no history entry. "b.html"
                         // resolves to /docs/b.html and goes on to `navigate`.
                         if (target.adjusted(QUrl::RemoveFragment) == base) {
                             browser->scrollToAnchor(link.fragment());
                             return;
                         }
                         // Calling an empty std::function would throw, so without a callback the
                         // link does nothing.
                         if (!navigate)
                             return;
                         // Local targets go on as plain paths, others as full addresses. An
                         // "http:" address then fails the scheme test in ResolveBrowserLocation
                         // and ends on the NotLocal error page.
                         navigate(target.isLocalFile() ? target.toLocalFile() : target.toString());
                     });
    return registered(browser);
}

QWidget* createTextPage(const QByteArray& data, QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(decodeText(data, false));
    return registered(text);
}

QWidget* createImagePage(const QImage& image, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setBackgroundRole(QPalette::Base);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* label = new QLabel;
    // The pixmap is set before setWidget, which sizes the label from its size hint. An image
    // larger than the area therefore scrolls instead of being scaled; the area also takes
    // ownership of the label.
    label->setPixmap(QPixmap::fromImage(image));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area->setWidget(label);
    return registered(area);
}

} // namespace

TBrowserTarget ResolveBrowserLocation(const QString& location) {
    QString path = location;
    if (location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(location);
        const bool otherHost = !url.host().isEmpty() && url.host() != QLatin1String("localhost");
        if (!url.isValid() || !url.isLocalFile() || otherHost)
            return errorTarget(location, TBrowserError::NotLocal);
        path = url.toLocalFile();
    } else {
        static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        // "scheme:" with no separator before it is an address, not a path
        // (a relative path "a:b" would need "./a:b").
        if (address.match(location).hasMatch())
            return errorTarget(location, TBrowserError::NotLocal);
    }
    // By the bytes of the name: a name that is not UTF-8 is found all the same.
    const QString absolute = QDir::cleanPath(
        path.startsWith(QLatin1Char('/')) ? path
                                          : CurrentDirectoryPath() + QLatin1Char('/') + path);
    const QByteArray native = NativeFromPath(absolute);
    struct stat info {};
    if (!StatPath(absolute, info))
        return errorTarget(absolute,
                           errno == EACCES ? TBrowserError::AccessDenied : TBrowserError::NotFound);
    if (S_ISDIR(info.st_mode)) {
        if (::access(native.constData(), R_OK | X_OK) != 0)
            return errorTarget(absolute, TBrowserError::AccessDenied);
        return {absolute, TBrowserPageKind::Folder, TBrowserError::None};
    }
    if (!S_ISREG(info.st_mode))
        return errorTarget(absolute, TBrowserError::UnsupportedType);
    QFile file;
    if (::access(native.constData(), R_OK) != 0 || !OpenPathForReading(file, absolute))
        return errorTarget(absolute, TBrowserError::AccessDenied);

    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(DisplayPath(absolute), &file);
    TBrowserPageKind kind;
    if (type.inherits(QStringLiteral("text/html")) ||
        type.inherits(QStringLiteral("application/xhtml+xml")))
        kind = TBrowserPageKind::Html;
    else if (isImageType(type))
        kind = TBrowserPageKind::Image;
    else if (type.inherits(QStringLiteral("text/plain")))
        kind = TBrowserPageKind::Text;
    else
        return errorTarget(absolute, TBrowserError::UnsupportedType);
    if (kind != TBrowserPageKind::Image && info.st_size > kMaxDocumentBytes)
        return errorTarget(absolute, TBrowserError::TooLarge);
    return {absolute, kind, TBrowserError::None};
}

QString BrowserErrorTitle() {
    return QStringLiteral("この場所は表示できません");
}

// None yields an empty string, so an error page made with it has no reason line text.
QString BrowserErrorText(TBrowserError error) {
    switch (error) {
    case TBrowserError::NotFound:
        return QStringLiteral("フォルダーまたはファイルが見つかりません。");
    case TBrowserError::AccessDenied:
        return QStringLiteral("アクセスが拒否されました。");
    case TBrowserError::UnsupportedType:
        return QStringLiteral("この種類のファイルはここでは表示できません。");
    case TBrowserError::TooLarge:
        return QStringLiteral("ファイルが大きすぎるため表示できません。");
    case TBrowserError::Unreadable:
        return QStringLiteral("ファイルを読み込めませんでした。");
    case TBrowserError::NotLocal:
        return QStringLiteral("このコンピューター上のフォルダーとファイルだけを表示できます。");
    case TBrowserError::None:
        break;
    }
    return {};
}

QWidget* CreateErrorPage(const QString& location, TBrowserError error, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto* title = new QLabel(BrowserErrorTitle(), page);
    QFont big = title->font();
    if (big.pointSizeF() > 0) // an inherited form font may be set in pixels
        big.setPointSizeF(big.pointSizeF() * 1.4);
    else
        big.setPixelSize(qRound(big.pixelSize() * 1.4));
    big.setBold(true);
    title->setFont(big);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("errorTitle"));

    auto* reason = new QLabel(BrowserErrorText(error), page);
    reason->setWordWrap(true);
    reason->setObjectName(QStringLiteral("errorReason"));

    // The location is the user's text: shown as plain text, never markup.
    auto* where = new QLabel(DisplayPath(location), page);
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setObjectName(QStringLiteral("errorLocation"));

    auto* hint = new QLabel(QStringLiteral("場所を確かめてから、もう一度お試しください。"), page);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);

    for (QLabel* label : {title, reason, where, hint}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return registered(page);
}

QWidget* CreateDocumentPage(const TBrowserTarget& target, QWidget* parent,
                            std::function<void(const QString&)> navigate) {
    switch (target.kind) {
    case TBrowserPageKind::Html:
    case TBrowserPageKind::Text: {
        const std::optional<QByteArray> data = readDocument(target.location);
        if (!data)
            break;
        if (target.kind == TBrowserPageKind::Html)
            return createHtmlPage(target.location, *data, parent, std::move(navigate));
        return createTextPage(*data, parent);
    }
    case TBrowserPageKind::Image: {
        QFile file;
        QImage image;
        if (OpenPathForReading(file, target.location)) {
            QImageReader reader(&file);
            reader.setAutoTransform(true);
            image = reader.read();
        }
        if (image.isNull())
            break;
        return createImagePage(image, parent);
    }
    case TBrowserPageKind::Folder:
    case TBrowserPageKind::Error:
        return CreateErrorPage(target.location, target.error, parent);
    }
    return CreateErrorPage(target.location, TBrowserError::Unreadable, parent);
}
