// The clipboard over Qt's: global-memory formats travel as bytes under a MIME
// type per format (by name for registered formats) (CF_DIB also as a BMP image for other programs);
// bitmap and palette handles stay in this process, owned by the clipboard.
#include "ui/forms/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <cstring>
#include <map>
#include <memory>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "graphics/Picture.h"

RTL_IMPLEMENT_CLASS(TClipboard, TPersistent)

namespace {

const QString numberedPrefix = QStringLiteral("application/x-pictor-clipboard-format-");
const QString namedPrefix = QStringLiteral("application/x-pictor-clipboard-name-");

// Registered formats travel by name (their numbers differ between
// processes); predefined ones by number.
QString mimeTypeOf(std::uint16_t format) {
    // Registered formats start at 0xC000. Percent encoding keeps names with spaces valid in a MIME
    // type: "Rich Text Format" becomes "Rich%20Text%20Format". When no name is found the number is
    // used, as it is for predefined formats: CF_DIB, which is 8, ends in "-8".
    char name[256];
    const int n = format >= 0xC000 ? GetClipboardFormatName(format, name, sizeof name) : 0;
    if (n > 0)
        return namedPrefix + QString::fromLatin1(QByteArray(name, n).toPercentEncoding());
    return numberedPrefix + QString::number(format);
}

// The format a MIME type of ours stands for; 0 for any other type.
std::uint16_t formatOfMimeType(const QString& type) {
    if (type.startsWith(namedPrefix)) {
        const QByteArray name =
            QByteArray::fromPercentEncoding(type.mid(namedPrefix.size()).toLatin1());
        // Registering a name that already exists returns its existing number, so a format written
        // by this process reads back as the same one.
        return static_cast<std::uint16_t>(RegisterClipboardFormat(name.constData()));
    }
    if (type.startsWith(numberedPrefix)) {
        bool ok = false;
        const uint n = type.mid(numberedPrefix.size()).toUInt(&ok);
        // Text that is not a number, or a number above 0xFFFF, counts as no format rather than
        // being cut to 16 bits.
        return ok && n <= 0xFFFF ? static_cast<std::uint16_t>(n) : 0;
    }
    return 0;
}

bool isGdiHandleFormat(std::uint16_t format) {
    return format == CF_BITMAP || format == CF_PALETTE;
}

// One instance, reached through state(), serves the whole process. The pending data exists from
// the outermost Open to its matching Close. The two maps hold at most one handle per format and
// outlive that Close.
struct ClipboardState {
    std::unique_ptr<QMimeData> pending;         // while open
    std::map<std::uint16_t, HANDLE> gdiHandles; // owned, of the current content
    std::map<std::uint16_t, HGLOBAL> handedOut; // blocks GetAsHandle made, owned
};

ClipboardState& state() {
    static ClipboardState s;
    return s;
}

void freeHandedOut() {
    for (auto& [format, mem] : state().handedOut)
        GlobalFree(mem);
    state().handedOut.clear();
}

void freeGdiHandles() {
    for (auto& [format, h] : state().gdiHandles)
        DeleteObject(h);
    state().gdiHandles.clear();
}

// Null when nothing is open and there is no QApplication; HasFormat then reports false and
// AssignTo falls back to its base.
const QMimeData* currentMime() {
    if (state().pending)
        return state().pending.get();
    return qApp ? QApplication::clipboard()->mimeData() : nullptr;
}

// A DIB block as a BMP file, for programs that read images from the clipboard.
QImage imageFromDib(const QByteArray& dib) {
    if (dib.size() < static_cast<qsizetype>(sizeof(BITMAPINFOHEADER)))
        return {};
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.constData(), sizeof h);
    // The header's own size is checked against the block before it enters the offset sum below.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > static_cast<DWORD>(dib.size()))
        return {};
    // A zero colour count at 8 bits or fewer means a full table, 256 entries at 8 bits. With a
    // 40-byte header the pixels then start at 14 + 40 + 256 * 4 = 1078.
    std::uint64_t colors = h.biClrUsed;
    if (colors == 0 && h.biBitCount <= 8)
        colors = 1ull << h.biBitCount;
    std::uint64_t offset = 14 + std::uint64_t(h.biSize) + colors * 4;
    // With the plain header the three 4-byte colour masks follow it; longer headers contain them,
    // so nothing is added.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER))
        offset += 12;
    if (offset > std::uint64_t(dib.size()) + 14)
        return {};
    // A DIB block is a BMP file without its 14-byte file header. That header is built here with
    // the file size at byte 2 and the pixel offset at byte 10, and the other fields stay zero.
    QByteArray file(14, '\0');
    const std::uint32_t size = static_cast<std::uint32_t>(dib.size() + 14);
    const std::uint32_t off = static_cast<std::uint32_t>(offset);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, &size, 4);
    std::memcpy(file.data() + 10, &off, 4);
    file += dib;
    return QImage::fromData(file, "BMP");
}

} // namespace

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

// Calls nest, and only the outermost starts a new pending content. Each Open needs its own Close.
void TClipboard::Open() {
    if (FOpenCount++ == 0) {
        state().pending = std::make_unique<QMimeData>();
        FEmptied = false;
    }
}

// Only the outermost Close publishes, and only if Clear or SetAsHandle replaced the content, so an
// Open and Close with nothing between leaves the clipboard alone. A Close without an Open is
// ignored.
void TClipboard::Close() {
    if (FOpenCount == 0)
        return;
    if (--FOpenCount > 0)
        return;
    std::unique_ptr<QMimeData> data = std::move(state().pending);
    if (FEmptied && qApp)
        QApplication::clipboard()->setMimeData(data.release()); // Qt takes it
}

// On its own this publishes an empty clipboard at once; inside an outer Open the emptying waits
// for the outer Close.
void TClipboard::Clear() {
    Open();
    freeGdiHandles();
    freeHandedOut();
    state().pending = std::make_unique<QMimeData>();
    FEmptied = true;
    Close();
}

// Takes ownership of the handle: a GDI handle is kept in the map, while a memory block is copied
// into bytes and freed, so the caller must not use it afterwards. Within one Open the first call
// replaces the old content and later calls add formats to it. Without an outer Open, each call
// replaces whatever the one before it stored.
void TClipboard::SetAsHandle(std::uint16_t format, HANDLE value) {
    Open();
    if (!FEmptied) {
        // A new content replaces the old one, as emptying the clipboard does.
        freeGdiHandles();
        freeHandedOut();
        state().pending = std::make_unique<QMimeData>();
        FEmptied = true;
    }
    QMimeData* data = state().pending.get();
    if (isGdiHandleFormat(format)) {
        if (auto it = state().gdiHandles.find(format); it != state().gdiHandles.end())
            DeleteObject(it->second);
        state().gdiHandles[format] = value;
        // The empty data only marks the format as present; the handle itself stays in the map.
        data->setData(mimeTypeOf(format), QByteArray());
    } else if (value) {
        const std::size_t size = GlobalSize(value);
        const void* p = GlobalLock(value);
        QByteArray bytes = p ? QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(size))
                             : QByteArray();
        GlobalUnlock(value);
        GlobalFree(value);
        data->setData(mimeTypeOf(format), bytes);
        if (format == CF_DIB) {
            QImage image = imageFromDib(bytes);
            if (!image.isNull())
                data->setImageData(image);
        }
    }
    Close();
}

bool TClipboard::HasFormat(std::uint16_t format) const {
    const QMimeData* data = currentMime();
    if (!data || !data->hasFormat(mimeTypeOf(format)))
        return false;
    // A handle has no meaning in another process, so the marker alone is not enough: the handle
    // must also be held here.
    return !isGdiHandleFormat(format) || state().gdiHandles.count(format) != 0;
}

// The clipboard keeps ownership of what it returns, so callers must not free it. A memory block
// lasts until the same format is asked for again or the content is replaced through this class.
HANDLE TClipboard::GetAsHandle(std::uint16_t format) {
    if (!HasFormat(format))
        return nullptr;
    if (isGdiHandleFormat(format))
        return state().gdiHandles[format];
    const QByteArray bytes = currentMime()->data(mimeTypeOf(format));
    if (auto it = state().handedOut.find(format); it != state().handedOut.end()) {
        GlobalFree(it->second);
        state().handedOut.erase(it);
    }
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, static_cast<std::size_t>(bytes.size()));
    if (!mem)
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    if (void* p = GlobalLock(mem)) {
        std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        GlobalUnlock(mem);
    }
    state().handedOut[format] = mem;
    return mem;
}

void TClipboard::Assign(TPersistent* source) {
    TGraphic* graphic = nullptr;
    if (auto* picture = dynamic_cast<TPicture*>(source))
        graphic = picture->Graphic();
    else
        graphic = dynamic_cast<TGraphic*>(source);
    if (!graphic) {
        TPersistent::Assign(source);
        return;
    }
    std::uint16_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    // Converted before the clipboard is opened, so a graphic that fails here leaves the present
    // content alone.
    graphic->SaveToClipboardFormat(format, data, palette);
    // This outer Open joins the steps below: picture and palette gather in one pending content,
    // which reaches Qt at the last Close.
    Open();
    try {
        Clear();
        Open();
        SetAsHandle(format, data);
        if (palette)
            SetAsHandle(CF_PALETTE, palette);
        Close();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TClipboard::AssignTo(TPersistent* dest) {
    auto* picture = dynamic_cast<TPicture*>(dest);
    if (!picture) {
        TPersistent::AssignTo(dest);
        return;
    }
    const QMimeData* data = currentMime();
    if (!data) {
        TPersistent::AssignTo(dest);
        return;
    }
    // Takes the first format, in the order Qt lists them, that TPicture can load. MIME types of
    // other programs map to 0 and are skipped.
    for (const QString& type : data->formats()) {
        const std::uint16_t format = formatOfMimeType(type);
        if (format == 0 || !TPicture::SupportsClipboardFormat(format))
            continue;
        // Null when the content carries no palette.
        HPALETTE palette = static_cast<HPALETTE>(GetAsHandle(CF_PALETTE));
        picture->LoadFromClipboardFormat(format, GetAsHandle(format), palette);
        return;
    }
    TPersistent::AssignTo(dest);
}

TClipboard& Clipboard() {
    // Created on first use, and the same object for every caller.
    static TClipboard clipboard;
    return clipboard;
}
