// The file-format and clipboard-format registries: rows in registration
// order, searched newest first, created on first use.
#include "graphics/FileFormats.h"

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/WICImage.h"

namespace {
constexpr std::uint16_t clipboardBitmap = 2;       // CF_BITMAP
constexpr std::uint16_t clipboardMetafilePict = 3; // CF_METAFILEPICT
constexpr std::uint16_t clipboardEnhMetafile = 14; // CF_ENHMETAFILE

// A local static is built on the first call, so registration code that runs during static
// initialisation in another source file finds a usable holder whatever the start-up order. The
// holder starts out null, which lets a caller test for the registry without creating it.
std::unique_ptr<TFileFormatsList>& fileFormatsHolder() {
    static std::unique_ptr<TFileFormatsList> holder;
    return holder;
}
std::unique_ptr<TClipboardFormats>& clipboardFormatsHolder() {
    static std::unique_ptr<TClipboardFormats> holder;
    return holder;
}
} // namespace

// Row order decides which row wins, because searches run from the end. With these rows alone,
// GraphicExtension gives "emf" for TMetafile and "tif" for TWICImage, the later of each pair.
TFileFormatsList::TFileFormatsList() {
    Add("wmf", "メタファイル", 0, TMetafile::ClassInfo());
    Add("emf", "エンハンスメタファイル", 0, TMetafile::ClassInfo());
    Add("ico", "アイコン", 0, TIcon::ClassInfo());
    Add("tiff", "TIFF 画像", 0, TWICImage::ClassInfo());
    Add("tif", "TIFF 画像", 0, TWICImage::ClassInfo());
    Add("bmp", "ビットマップ", 0, TBitmap::ClassInfo());
}

void TFileFormatsList::Add(const std::string& ext, const std::string& desc, int descID,
                           TGraphicClass cls) {
    auto row = std::make_unique<TFileFormat>();
    row->GraphicClass = cls;
    row->Extension = AnsiLowerCase(ext);
    row->Description = desc;
    row->DescResID = descID;
    FRows.push_back(std::move(row));
}

TGraphicClass TFileFormatsList::FindExt(const std::string& ext) const {
    const std::string wanted = AnsiLowerCase(ext);
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
        if ((*it)->Extension == wanted)
            return (*it)->GraphicClass;
    return nullptr;
}

TGraphicClass TFileFormatsList::FindClassName(const std::string& className) const {
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
        if (className == (*it)->GraphicClass->ClassName())
            return (*it)->GraphicClass;
    return nullptr;
}

void TFileFormatsList::Remove(TGraphicClass cls) {
    for (std::size_t i = FRows.size(); i-- > 0;)
        if (FRows[i]->GraphicClass->InheritsFrom(cls))
            FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(i));
}

void TFileFormatsList::BuildFilterStrings(TGraphicClass cls, std::string& descriptions,
                                          std::string& filters) const {
    descriptions.clear();
    filters.clear();
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it) {
        const TFileFormat& row = **it;
        if (!row.GraphicClass->InheritsFrom(cls) || row.Extension.empty())
            continue;
        const std::string mask = "*." + row.Extension;
        if (!descriptions.empty())
            descriptions += '|';
        descriptions += row.Description + " (" + mask + ")|" + mask;
        if (!filters.empty())
            filters += ';';
        filters += mask;
    }
}

const TFileFormat& TFileFormatsList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
    return *FRows[static_cast<std::size_t>(index)];
}

TClipboardFormats::TClipboardFormats() {
    Add(clipboardMetafilePict, TMetafile::ClassInfo());
    Add(clipboardEnhMetafile, TMetafile::ClassInfo());
    Add(clipboardBitmap, TBitmap::ClassInfo());
}

void TClipboardFormats::Add(std::uint16_t fmt, TGraphicClass cls) {
    // The two vectors are parallel: entry i of one belongs to entry i of the other, so every
    // change must touch both.
    FClasses.push_back(cls);
    FFormats.push_back(fmt);
}

TGraphicClass TClipboardFormats::FindFormat(std::uint16_t fmt) const {
    for (std::size_t i = FFormats.size(); i-- > 0;)
        if (FFormats[i] == fmt)
            return FClasses[i];
    return nullptr;
}

void TClipboardFormats::Remove(TGraphicClass cls) {
    for (std::size_t i = FClasses.size(); i-- > 0;)
        if (FClasses[i]->InheritsFrom(cls)) {
            // Both erasures use the same i, otherwise each later format would be paired with the
            // wrong class.
            FClasses.erase(FClasses.begin() + static_cast<std::ptrdiff_t>(i));
            FFormats.erase(FFormats.begin() + static_cast<std::ptrdiff_t>(i));
        }
}

std::uint16_t TClipboardFormats::Formats(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
    return FFormats[static_cast<std::size_t>(index)];
}

TGraphicClass TClipboardFormats::Classes(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(rtlmsg::ListIndexError, {index}));
    return FClasses[static_cast<std::size_t>(index)];
}

TFileFormatsList& GetFileFormats() {
    auto& holder = fileFormatsHolder();
    // The returned reference stays good for later calls, since the holder is filled once and not
    // replaced here.
    if (!holder)
        holder = std::make_unique<TFileFormatsList>();
    return *holder;
}

TClipboardFormats& GetClipboardFormats() {
    auto& holder = clipboardFormatsHolder();
    if (!holder)
        holder = std::make_unique<TClipboardFormats>();
    return *holder;
}

bool FileFormatsCreated() {
    return fileFormatsHolder() != nullptr;
}
bool ClipboardFormatsCreated() {
    return clipboardFormatsHolder() != nullptr;
}

std::string GraphicFilter(TGraphicClass cls) {
    std::string descriptions, filters;
    GetFileFormats().BuildFilterStrings(cls, descriptions, filters);
    // With no matching row the result is "すべて ()|". The bar before the descriptions is added only
    // when there are some, so no empty pair trails the text.
    return "すべて (" + filters + ")|" + filters + (descriptions.empty() ? "" : "|" + descriptions);
}

std::string GraphicExtension(TGraphicClass cls) {
    const TFileFormatsList& list = GetFileFormats();
    // The signed counter starts at -1 for an empty list, which skips the loop and gives "".
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Items(i).GraphicClass->InheritsFrom(cls))
            return list.Items(i).Extension;
    return {};
}

// Uses the same builder as GraphicFilter, so the masks and their order agree with the dialog
// filter; the descriptions are thrown away.
std::string GraphicFileMask(TGraphicClass cls) {
    std::string descriptions, filters;
    GetFileFormats().BuildFilterStrings(cls, descriptions, filters);
    return filters;
}
