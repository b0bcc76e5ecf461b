// Bitmap creation (DIB sections, device-dependent and monochrome bitmaps)
// under the pixel allocation limit, and the DIB transfers GetDIBits/SetDIBits.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "base/gdi/GdiPrivate.h"
#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Processors.h"

namespace gdidetail {
namespace {

// Gives 16-bit pixels the 5-5-5 layout and deeper ones 8-8-8. Depths up to 8 bits index a colour
// table, so their masks are left alone. Callers that need 5-6-5 overwrite the masks afterwards.
void SetStandardMasks(BitmapObject* b) {
    if (b->bpp == 16) {
        b->masks[0] = 0x7C00;
        b->masks[1] = 0x03E0;
        b->masks[2] = 0x001F;
    } else if (b->bpp > 16) {
        b->masks[0] = 0xFF0000;
        b->masks[1] = 0x00FF00;
        b->masks[2] = 0x0000FF;
    }
}

HBITMAP ToHandle(BitmapObject* b) {
    return reinterpret_cast<HBITMAP>(HandleOf(b));
}

bool ValidDepth(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Bytes in one row padded to 16 bits, the layout GetBitmapBits and SetBitmapBits exchange. Three
// pixels of 24 bits are 72 bits, which round up to five words, or 10 bytes; the stored stride may
// be larger.
std::size_t WordRowBytes(const BitmapObject& b) {
    return std::size_t((std::int64_t(b.width) * b.bpp + 15) / 16 * 2);
}

// The colour table GetDIBits reports for a depth of 8 bits or fewer.
void OutputTable(int bpp, const SurfaceView& src, const DeviceContext* dc, RGBQUAD* table) {
    int entries = 1 << bpp;
    // At equal depth the source's own colours are reported. If it has fewer than the depth allows,
    // the remaining entries keep what the caller put there, which is zero in GetDIBits.
    if (src.bpp == bpp && src.table) {
        std::copy(src.table, src.table + std::min(entries, src.tableSize), table);
        return;
    }
    const PALETTEENTRY* colors = nullptr;
    int count = 0;
    if (bpp == 1) {
        table[0] = RGBQUAD{0, 0, 0, 0};
        table[1] = RGBQUAD{255, 255, 255, 0};
        return;
    }
    if (bpp == 4) {
        colors = VgaColors16();
        // The fixed 16 colours serve 4-bit output whatever palette the DC holds; the palette
        // matters for 8-bit output only.
        count = 16;
    } else if (dc && dc->state.palette && dc->state.palette != StockDefaultPalette()) {
        colors = dc->state.palette->entries.data();
        count = int(dc->state.palette->entries.size());
    } else {
        colors = HalftoneColors256();
        count = 256;
    }
    for (int i = 0; i < entries; ++i) {
        // A palette may be shorter than the table: with 20 colours, entries 20 to 255 become
        // black.
        if (i < count)
            table[i] = RGBQUAD{colors[i].peBlue, colors[i].peGreen, colors[i].peRed, 0};
        else
            table[i] = RGBQUAD{0, 0, 0, 0};
    }
}

} // namespace

// Blocks from this size on are mapped on their own, 2 MiB aligned and marked
// for transparent huge pages: a 36 MB bitmap then takes 18 page faults
// instead of 9000 as it is first written (the kernel's fault path was a
// fifth of a 4000 x 3000 JPEG's load and first draw).
constexpr std::size_t kMappedPixelBytes = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// mappedBytes tells the two sources of memory apart: zero means calloc, anything else is the exact
// length still mapped. Each block has to go back the way it came.
void PixelMemoryFree::operator()(std::uint8_t* p) const {
    if (mappedBytes != 0)
        munmap(p, mappedBytes);
    else
        std::free(p);
}

// Under AddressSanitizer every block comes from calloc, which it guards.
#if defined(__SANITIZE_ADDRESS__)
#define GDI_PIXELS_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GDI_PIXELS_FROM_CALLOC 1
#endif
#endif
#ifdef GDI_PIXELS_FROM_CALLOC
constexpr bool kMapLargePixelBlocks = false;
#else
constexpr bool kMapLargePixelBlocks = true;
#endif

namespace {

std::atomic<bool> gPrefault{false};

// Writes a zero into every page of a fresh block (already zero), stepping
// through its 2 MiB pieces on a few threads, and waits for them all.
void prefault(std::uint8_t* start, std::size_t length, std::size_t page) {
    const std::size_t pieces = (length + kHugePage - 1) / kHugePage;
    const std::size_t threads = std::min<std::size_t>({pieces, UsableProcessors(), 4});
    auto touch = [=](std::size_t first) {
        for (std::size_t piece = first; piece < pieces; piece += threads) {
            const std::size_t end = std::min(length, (piece + 1) * kHugePage);
            for (std::size_t at = piece * kHugePage; at < end; at += page)
                reinterpret_cast<volatile std::uint8_t*>(start)[at] = 0;
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(touch, t);
    } catch (const std::system_error&) {
        // Fewer threads: the pieces they would have taken fault as written.
    }
    touch(0);
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace

PixelMemory AllocatePixelMemory(std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    if (!kMapLargePixelBlocks || bytes < kMappedPixelBytes) {
        auto* block = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
        if (block && bytes >= kMappedPixelBytes && gPrefault.load(std::memory_order_relaxed))
            prefault(block, bytes, page);
        return PixelMemory(block);
    }
    if (bytes > SIZE_MAX - kHugePage - page)
        return PixelMemory();
    const std::size_t length = (bytes + page - 1) / page * page;
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return PixelMemory();
    // Keep the 2 MiB aligned part; the rest goes back at once.
    auto* base = static_cast<std::uint8_t*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    if (head != 0)
        munmap(base, head);
    if (kHugePage - head != 0)
        munmap(base + head + length, kHugePage - head);
    std::uint8_t* start = base + head;
    madvise(start, length, MADV_HUGEPAGE);
    if (gPrefault.load(std::memory_order_relaxed))
        prefault(start, length, page);
    return PixelMemory(start, PixelMemoryFree{length});
}

// Common constructor for DIB sections and device bitmaps. It returns a registered object with
// zeroed pixels, or null with the last error set: invalid parameter for a bad size or depth, not
// enough memory for a size that overflows, exceeds the limit or cannot be allocated.
BitmapObject* NewBitmap(int width, int height, int bpp, bool isDib, bool topDown) {
    if (width <= 0 || height <= 0 || !ValidDepth(bpp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto stride = AlignedRowBytes(std::uint64_t(width), unsigned(bpp));
    auto total = AlignedImageBytes(std::uint64_t(width), std::uint64_t(height), unsigned(bpp));
    // The size is worked out in 64 bits and tested before any allocation, so the narrowing casts
    // below cannot lose digits.
    if (!stride || !total || !FitsPixelAllocationLimit(*total) ||
        *total > std::uint64_t(SIZE_MAX)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Pixels are obtained before the object is created, so a failure here leaves nothing to undo.
    PixelMemory storage = AllocatePixelMemory(std::size_t(*total));
    if (!storage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* b = new BitmapObject;
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->isDib = isDib;
    b->topDown = topDown;
    b->stride = std::size_t(*stride);
    b->storage = std::move(storage);
    SetStandardMasks(b);
    // Registration comes last, once the size, format and storage are all in place.
    RegisterObject(b);
    return b;
}

BitmapObject* NewScreenBitmap(int width, int height) {
    int bpp = ScreenBitsPerPixel();
    BitmapObject* b = NewBitmap(width, height, bpp, false, true);
    if (b && bpp == 16) {
        b->masks[0] = 0xF800; // 16-bit displays run 5-6-5
        b->masks[1] = 0x07E0;
        b->masks[2] = 0x001F;
    }
    return b;
}

// Chooses the format from what the DC has selected: a monochrome device bitmap gives another one,
// a DIB section gives a DIB section of the same depth, and anything else, including no DC, gives a
// screen bitmap.
BitmapObject* NewCompatibleBitmap(DeviceContext* dc, int width, int height) {
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size is not an error: it gives a 1 x 1 monochrome bitmap.
    if (width == 0 || height == 0)
        return NewBitmap(1, 1, 1, false, true);
    const BitmapObject* selected = dc ? dc->state.bitmap : nullptr;
    if (selected && selected->IsMonoDdb())
        return NewBitmap(width, height, 1, false, true);
    if (selected && selected->isDib) {
        BitmapObject* b = NewBitmap(width, height, selected->bpp, true, false);
        if (!b)
            return nullptr;
        // The copy takes the colours, masks and header of the selected section but none of its
        // pixels. Size fields are then set anew; the height is positive because the new bitmap is
        // bottom-up even if the selected one is not.
        b->colors = selected->colors;
        b->colorCount = selected->colorCount;
        std::memcpy(b->masks, selected->masks, sizeof(b->masks));
        b->compression = selected->compression;
        b->header = selected->header;
        b->header.biWidth = width;
        b->header.biHeight = height;
        // The header field has 32 bits, so a larger size is capped rather than wrapped.
        b->header.biSizeImage = DWORD(
            std::min<std::uint64_t>(std::uint64_t(b->stride) * std::uint64_t(height), 0xFFFFFFFFu));
        return b;
    }
    return NewScreenBitmap(width, height);
}

} // namespace gdidetail

using namespace gdidetail;

void SetPixelMemoryPrefault(bool on) {
    gPrefault.store(on, std::memory_order_relaxed);
}

// Creates a bitmap whose pixels the caller can address directly. The description is first parsed
// into a view without pixels, then NewBitmap allocates storage for that format. Sections backed by
// a file mapping are refused.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE hSection,
                         DWORD offset) {
    (void)offset;
    // Cleared before any check, so the caller holds null after every failure.
    if (bits)
        *bits = nullptr;
    DeviceContext* dc = hdc ? FindDC(hdc) : nullptr;
    SurfaceView view;
    std::array<RGBQUAD, 256> table{};
    if (hSection || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) ||
        !ViewOfDib(bmi, usage, dc ? dc->state.palette : nullptr, nullptr, view, table)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BitmapObject* b = NewBitmap(view.width, view.height, view.bpp, true, view.topDown);
    if (!b)
        return nullptr;
    b->colors = table;
    // A count of zero, or one too large for the depth, means the full table: at 8 bits, 0 and 300
    // both give 256, while 16 stays 16. The older core header has no such field and counts as
    // zero.
    if (view.bpp <= 8) {
        DWORD used =
            bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) ? bmi->bmiHeader.biClrUsed : 0;
        b->colorCount = used == 0 || used > DWORD(1 << view.bpp) ? 1 << view.bpp : int(used);
    }
    // The masks parsed from the description replace the standard ones, so a 5-6-5 section keeps
    // its layout.
    std::memcpy(b->masks, view.masks, sizeof(b->masks));
    BITMAPINFOHEADER& h = b->header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = view.width;
    // The view keeps height and direction apart; the header joins them again, with a negative
    // height for top-down rows.
    h.biHeight = view.topDown ? -view.height : view.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(view.bpp);
    if (bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER)) {
        h.biCompression = bmi->bmiHeader.biCompression;
        h.biXPelsPerMeter = bmi->bmiHeader.biXPelsPerMeter;
        h.biYPelsPerMeter = bmi->bmiHeader.biYPelsPerMeter;
        h.biClrUsed = bmi->bmiHeader.biClrUsed;
        h.biClrImportant = bmi->bmiHeader.biClrImportant;
    }
    b->compression = h.biCompression;
    h.biSizeImage = DWORD(std::min<std::uint64_t>(
        std::uint64_t(b->stride) * std::uint64_t(view.height), 0xFFFFFFFFu));
    // The pointer leads into storage the bitmap owns: the caller must not free it or use it after
    // the bitmap is gone.
    if (bits)
        *bits = b->storage.get();
    return ToHandle(b);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width < 0 || height < 0 || planes == 0 || planes > 32 || bitsPerPixel > 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0)
        return ToHandle(NewBitmap(1, 1, 1, false, true));
    // Planes and bits multiply into one depth: 4 planes of 1 bit make a 4-bit bitmap. Products
    // that are no supported depth, such as 3 x 1, are refused by NewBitmap.
    UINT depth = planes * bitsPerPixel;
    BitmapObject* b = NewBitmap(width, height, int(depth), false, true);
    if (!b)
        return nullptr;
    if (depth == 16) {
        b->masks[0] = 0xF800;
        b->masks[1] = 0x07E0;
        b->masks[2] = 0x001F;
    }
    HBITMAP h = ToHandle(b);
    // The caller's rows are padded to 16 bits, so the byte count comes from that row size and not
    // from the stride.
    if (bits)
        SetBitmapBits(h, DWORD(WordRowBytes(*b) * std::size_t(height)), bits);
    return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DeviceContext* dc = hdc ? FindDC(hdc) : nullptr;
    // A null DC is allowed and leads to a screen bitmap; a handle that names no DC is an error.
    if (hdc && !dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return ToHandle(NewCompatibleBitmap(dc, width, height));
}

HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height) {
    return CreateCompatibleBitmap(hdc, width, height);
}

// Makes a device bitmap, not a DIB: header supplies the size alone, while the depth follows the
// DC's monochrome bitmap or the screen. The initial pixels are described separately by bmi and
// converted by SetDIBits.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage) {
    DeviceContext* dc = hdc ? FindDC(hdc) : nullptr;
    if (!header || (hdc && !dc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int width;
    int height;
    if (header->biSize == sizeof(BITMAPCOREHEADER)) {
        const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
        width = core->bcWidth;
        height = core->bcHeight;
    } else {
        width = header->biWidth;
        // INT32_MIN has no positive counterpart, so it is turned into 0 and refused by the check
        // below.
        height = header->biHeight == INT32_MIN ? 0 : std::abs(header->biHeight);
    }
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BitmapObject* selected = dc ? dc->state.bitmap : nullptr;
    BitmapObject* b = selected && selected->IsMonoDdb() ? NewBitmap(width, height, 1, false, true)
                                                        : NewScreenBitmap(width, height);
    if (!b)
        return nullptr;
    HBITMAP h = ToHandle(b);
    // Pixels are copied only when the flag, the data and its description are all given; otherwise
    // the bitmap stays zeroed.
    if ((init & CBM_INIT) && bits && bmi)
        SetDIBits(hdc, h, 0, UINT(height), bits, bmi, usage);
    return h;
}

LONG GetBitmapBits(HBITMAP hbm, LONG bytes, void* bits) {
    BitmapObject* b = FindBitmap(hbm);
    if (!b || bytes < 0)
        return 0;
    std::size_t rowBytes = WordRowBytes(*b);
    // Without a buffer the call reports how many bytes the whole bitmap needs.
    if (!bits)
        return LONG(rowBytes * std::size_t(b->height));
    auto* out = static_cast<std::uint8_t*>(bits);
    std::size_t left = std::size_t(bytes);
    SurfaceView v = b->View();
    // The last row may be partial: with 10-byte rows and room for 25 bytes, the passes copy 10, 10
    // and 5.
    for (int y = 0; y < b->height && left > 0; ++y) {
        std::size_t n = std::min(rowBytes, left);
        std::memcpy(out, v.Row(y), std::min(n, b->stride));
        out += n;
        left -= n;
    }
    return LONG(std::size_t(bytes) - left);
}

// The reverse of GetBitmapBits, with the same row padding. Input shorter than the bitmap leaves
// the remaining pixels unchanged, and surplus input is ignored; the result is the number of bytes
// used.
LONG SetBitmapBits(HBITMAP hbm, DWORD bytes, const void* bits) {
    BitmapObject* b = FindBitmap(hbm);
    if (!b || !bits)
        return 0;
    std::size_t rowBytes = WordRowBytes(*b);
    const auto* in = static_cast<const std::uint8_t*>(bits);
    std::size_t left = bytes;
    SurfaceView v = b->View();
    for (int y = 0; y < b->height && left > 0; ++y) {
        std::size_t n = std::min(rowBytes, left);
        std::memcpy(v.Row(y), in, n);
        in += n;
        left -= n;
    }
    return LONG(bytes - left);
}

BOOL GetBitmapDimensionEx(HBITMAP hbm, SIZE* size) {
    BitmapObject* b = FindBitmap(hbm);
    if (!b || !size)
        return FALSE;
    *size = b->dimension;
    return TRUE;
}

BOOL SetBitmapDimensionEx(HBITMAP hbm, int width, int height, SIZE* previous) {
    BitmapObject* b = FindBitmap(hbm);
    if (!b)
        return FALSE;
    if (previous)
        *previous = b->dimension;
    // A free pair of numbers kept for the caller, separate from the width and height in pixels.
    b->dimension = SIZE{width, height};
    return TRUE;
}

// Works in three ways: without a buffer and with a zero bit count it describes the bitmap, without
// a buffer but with a depth it fills in colours and image size, and with a buffer it also converts
// the requested rows into the caller's format.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi,
              UINT usage) {
    DeviceContext* dc = hdc ? FindDC(hdc) : nullptr;
    BitmapObject* b = FindBitmap(hbm);
    if (!b || !bmi || (hdc && !dc) || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        bmi->bmiHeader.biSize > sizeof(BITMAPV5HEADER) ||
        (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    SurfaceView src = b->View();
    if (!bits && h.biBitCount == 0) {
        h.biWidth = b->width;
        // Device bitmaps are stored top-down too, but report a positive height; only a top-down
        // DIB section reports a negative one.
        h.biHeight = b->isDib && b->topDown ? -b->height : b->height;
        h.biPlanes = 1;
        h.biBitCount = WORD(b->bpp);
        // BI_RGB at 16 bits would mean 5-5-5, so a 16-bit device bitmap reports bit fields
        // instead.
        h.biCompression = b->isDib ? b->compression : (b->bpp == 16 ? BI_BITFIELDS : BI_RGB);
        h.biSizeImage = DWORD(std::min<std::uint64_t>(
            std::uint64_t(b->stride) * std::uint64_t(b->height), 0xFFFFFFFFu));
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        return b->height;
    }
    int bpp = h.biBitCount;
    if (!ValidDepth(bpp) || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
        (h.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto* colorArea = reinterpret_cast<std::uint8_t*>(bmi) + h.biSize;
    // With the plain header the masks follow it in memory. Masks the caller has filled in choose
    // the output layout; if all three are zero, 5-6-5 or 8-8-8 is written for it.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) {
        DWORD masks[3];
        std::memcpy(masks, colorArea, sizeof(masks));
        if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) {
            const DWORD standard[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
            std::memcpy(colorArea, standard[bpp == 16 ? 0 : 1], sizeof(masks));
        }
    }
    if (bpp <= 8) {
        std::array<RGBQUAD, 256> table{};
        OutputTable(bpp, src, dc, table.data());
        int entries = 1 << bpp;
        for (int i = 0; i < entries; ++i) {
            // Palette usage stores 2-byte indices 0, 1, 2 and so on, and colour usage 4-byte
            // entries. The caller must leave room for the full table: at 8 bits, 512 or 1024 bytes
            // after the header.
            if (usage == DIB_PAL_COLORS) {
                WORD index = WORD(i);
                std::memcpy(colorArea + 2 * i, &index, 2);
            } else {
                std::memcpy(colorArea + 4 * i, &table[std::size_t(i)], 4);
            }
        }
        h.biClrUsed = 0;
    }
    // A negative width is raised to 0 first, as it would otherwise become a huge unsigned number;
    // the check below then refuses it.
    auto stride = AlignedRowBytes(std::uint64_t(std::max(h.biWidth, 0)), unsigned(bpp));
    if (!stride || h.biWidth <= 0 || h.biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    h.biSizeImage = DWORD(std::min<std::uint64_t>(*stride * std::uint64_t(dibHeight), 0xFFFFFFFFu));
    if (!bits)
        return b->height;
    if (start >= UINT(b->height))
        return 0;
    // Rows past the end are dropped: with a height of 100, start 90 and 20 lines, 10 rows are
    // copied.
    int n = int(std::min<UINT>(lines, UINT(b->height) - start));
    if (n <= 0)
        return 0;
    // The output band as a DIB of n rows in the caller's orientation.
    BITMAPINFOHEADER saved = h;
    h.biHeight = h.biHeight < 0 ? -n : n;
    SurfaceView dst;
    std::array<RGBQUAD, 256> dstTable{};
    bool ok =
        ViewOfDib(bmi, usage, dc ? dc->state.palette : StockDefaultPalette(), bits, dst, dstTable);
    // The temporary band height is undone before the result is tested, so the caller's header is
    // right on failure too.
    h = saved;
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BlitRequest r;
    r.dst = dst;
    r.useClip = false;
    r.src = &src;
    // Bottom-up scans count from the last row: with height 100, start 10 and 20 lines, the band is
    // rows 70 to 89. Top-down scans count from the first row, so start is used as it is.
    int top = dst.topDown ? int(start) : b->height - int(start) - n;
    // Source and destination share this width, so nothing is stretched; a wider bitmap is cut on
    // the right.
    int w = std::min(dst.width, b->width);
    r.srcRect = RECT{0, top, w, top + n};
    r.dstRect = RECT{0, 0, w, n};
    r.monoRule = MonoRule::BlackWhite;
    RunBlit(r);
    return n;
}

// Converts the caller's rows to the bitmap's own format and returns the number of scans taken.
// Here bmi describes the complete image, although bits may hold just a part of it.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage) {
    DeviceContext* dc = hdc ? FindDC(hdc) : nullptr;
    BitmapObject* b = FindBitmap(hbm);
    if (!b || !bmi || !bits || (hdc && !dc) || bmi->bmiHeader.biSize < sizeof(BITMAPCOREHEADER) ||
        (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SurfaceView full;
    std::array<RGBQUAD, 256> table{};
    const PaletteObject* pal = dc ? dc->state.palette : StockDefaultPalette();
    if (!ViewOfDib(bmi, usage, pal, bits, full, table)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (start >= UINT(full.height))
        return 0;
    int n = int(std::min<UINT>(lines, UINT(full.height) - start));
    if (n <= 0)
        return 0;
    // The caller's memory holds n rows starting at scan `start`.
    SurfaceView src = full;
    // Shortening the view makes row addressing match the n rows really present, instead of
    // reaching for the full image height.
    src.height = n;
    SurfaceView dst = b->View();
    BlitRequest r;
    r.dst = dst;
    r.useClip = false;
    r.src = &src;
    // Scan lines count from the bottom row of a bottom-up DIB, as the bitmap's rows do.
    int dibTop = full.topDown ? int(start) : b->height - int(start) - n;
    int w = std::min(full.width, b->width);
    r.srcRect = RECT{0, 0, w, n};
    r.dstRect = RECT{0, dibTop, w, dibTop + n};
    r.monoRule = MonoRule::BlackWhite;
    RunBlit(r);
    return n;
}

// Reads the colours of the DIB section selected into the DC, so the bitmap must be selected first.
// Returns 0 when there is no such section or it is deeper than 8 bits.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors) {
    DeviceContext* dc = FindDC(hdc);
    BitmapObject* b = dc ? dc->state.bitmap : nullptr;
    if (!b || !b->isDib || b->bpp > 8 || !colors)
        return 0;
    UINT size = 1u << b->bpp;
    if (start >= size)
        return 0;
    // The range is cut at the end of the table: at 8 bits, start 250 with 20 entries gives 6.
    // Since start is below size here, the subtraction cannot wrap.
    UINT n = std::min(entries, size - start);
    std::copy(b->colors.begin() + start, b->colors.begin() + start + n, colors);
    return n;
}

// Replaces colours in the selected DIB section under the same limits as GetDIBColorTable. The
// pixels are indices and stay as they are, so an existing picture takes on the new colours.
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors) {
    DeviceContext* dc = FindDC(hdc);
    BitmapObject* b = dc ? dc->state.bitmap : nullptr;
    if (!b || !b->isDib || b->bpp > 8 || !colors)
        return 0;
    UINT size = 1u << b->bpp;
    if (start >= size)
        return 0;
    UINT n = std::min(entries, size - start);
    std::copy(colors, colors + n, b->colors.begin() + start);
    return n;
}
