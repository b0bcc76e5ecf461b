// The process-wide registries: file formats by extension and clipboard
// formats, both created on first use with the platform's own rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Graphic.h"

// One row of the file-format registry.
struct TFileFormat {
    TGraphicClass GraphicClass = nullptr;
    std::string Extension; // lower case, no dot
    std::string Description;
    int DescResID = 0;
};

class TFileFormatsList {
public:
    // Adds the platform rows: wmf, emf, ico, tiff, tif, bmp.
    TFileFormatsList();
    TFileFormatsList(const TFileFormatsList&) = delete;
    TFileFormatsList& operator=(const TFileFormatsList&) = delete;

    // Appends a row; the extension is stored lower-cased. Duplicates are kept.
    void Add(const std::string& ext, const std::string& desc, int descID, TGraphicClass cls);
    // The class of the newest row whose extension equals `ext` lower-cased, or null.
    TGraphicClass FindExt(const std::string& ext) const;
    // The class of the newest row whose class name equals `className` exactly, or null.
    TGraphicClass FindClassName(const std::string& className) const;
    // Deletes every row of `cls` or of a class derived from it.
    void Remove(TGraphicClass cls);
    // Open-dialog filter text for the rows of `cls` and its descendants, newest
    // first: descriptions "Desc (*.ext)|*.ext|…", filters "*.ext;*.ext…".
    void BuildFilterStrings(TGraphicClass cls, std::string& descriptions,
                            std::string& filters) const;

    int Count() const { return static_cast<int>(FRows.size()); }
    const TFileFormat& Items(int index) const;

private:
    std::vector<std::unique_ptr<TFileFormat>> FRows;
};

class TClipboardFormats {
public:
    // Rows: CF_METAFILEPICT and CF_ENHMETAFILE to TMetafile, CF_BITMAP to TBitmap.
    TClipboardFormats();
    TClipboardFormats(const TClipboardFormats&) = delete;
    TClipboardFormats& operator=(const TClipboardFormats&) = delete;

    void Add(std::uint16_t fmt, TGraphicClass cls);
    // The class of the newest pair with format `fmt`, or null.
    TGraphicClass FindFormat(std::uint16_t fmt) const;
    void Remove(TGraphicClass cls);

    int Count() const { return static_cast<int>(FFormats.size()); }
    std::uint16_t Formats(int index) const;
    TGraphicClass Classes(int index) const;

private:
    std::vector<TGraphicClass> FClasses;
    std::vector<std::uint16_t> FFormats;
};

// The single instances, created on first use and destroyed at exit after
// everything registered during start-up has been removed.
TFileFormatsList& GetFileFormats();
TClipboardFormats& GetClipboardFormats();
// Whether the registries exist yet (UnregisterGraphicClass creates neither).
bool FileFormatsCreated();
bool ClipboardFormatsCreated();

// "すべて (*.a;*.b)|*.a;*.b|Desc (*.a)|*.a|…" for `cls` and its descendants.
std::string GraphicFilter(TGraphicClass cls);
// The extension of the newest row of `cls` or a descendant ("" when none).
std::string GraphicExtension(TGraphicClass cls);
// "*.a;*.b" for `cls` and its descendants.
std::string GraphicFileMask(TGraphicClass cls);
