// Owners of GDI handles and the palette helpers every codec shares: a handle
// that is deleted on every path, a memory DC with objects selected into it,
// logical palettes from entries, and palette copies.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/gdi/gdi.h"

// Owns one GDI object (bitmap, palette, pen, brush, region) and deletes it.
template <class H> class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(H handle) : FHandle(handle) {}
    ~GdiObject() { reset(); }
    GdiObject(GdiObject&& other) noexcept : FHandle(other.release()) {}
    GdiObject& operator=(GdiObject&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    H get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }
    // Gives the handle up to the caller, who deletes it.
    H release() { return std::exchange(FHandle, nullptr); }
    void reset(H handle = nullptr) {
        if (FHandle)
            DeleteObject(FHandle);
        FHandle = handle;
    }

private:
    H FHandle = nullptr;
};

// A memory device context compatible with `compatible` (the screen when
// null). Objects selected through it are deselected again, in reverse, before
// the DC is deleted, so the objects can be deleted afterwards.
class MemoryDC {
public:
    // Raises EOutOfResources when no device context can be made.
    explicit MemoryDC(HDC compatible = nullptr);
    // Made and with `object` selected at once.
    MemoryDC(HDC compatible, HGDIOBJ object);
    ~MemoryDC();
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    HDC dc() const { return FDC; }
    // Selects `object` (bitmap, pen, brush, font); returns what it replaced.
    HGDIOBJ Select(HGDIOBJ object);
    // Selects `palette` as foreground or background palette.
    HPALETTE SelectPalette(HPALETTE palette, bool forceBackground = false);

private:
    HDC FDC;
    std::vector<HGDIOBJ> FReplaced; // the DC's original object of each kind
    HPALETTE FReplacedPalette = nullptr;
    bool FPaletteSelected = false;
};

// A logical palette of `count` entries; null for none (the platform makes no
// empty palette). Raises EOutOfResources when the palette cannot be made.
HPALETTE CreatePaletteFromEntries(const PALETTEENTRY* entries, std::size_t count);
inline HPALETTE CreatePaletteFromEntries(const std::vector<PALETTEENTRY>& entries) {
    return CreatePaletteFromEntries(entries.data(), entries.size());
}

// Every entry of `palette`; empty for a null palette.
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette);

// A new palette with the same entries; null for a null palette.
HPALETTE CopyPaletteHandle(HPALETTE palette);
