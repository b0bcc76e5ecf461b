// Global memory blocks (the clipboard's transport) and registered clipboard
// format numbers.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/gdi/GdiPrivate.h"
#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Strings.h"

namespace {

// Hands out clipboard memory as handles and gives clipboard format names their numbers. A handle
// is the address of a GlobalBlock record, and the calls that take one look it up in the Blocks()
// set under BlockMutex before touching the record. Format names live apart under their own mutex,
// in a list where a name's position gives its number. No call takes both mutexes.
struct GlobalBlock {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    UINT flags = 0;
    int locks = 0;
};

std::mutex& BlockMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<GlobalBlock*>& Blocks() {
    static std::unordered_set<GlobalBlock*> blocks;
    return blocks;
}

// Compares the handle as a bare address and never reads through it, so a value that is not in the
// set yields null. The caller holds BlockMutex from the lookup until it is done with the record,
// since GlobalFree deletes records under that mutex.
GlobalBlock* FindBlock(HGLOBAL h) {
    auto* b = static_cast<GlobalBlock*>(h);
    return h && Blocks().count(b) ? b : nullptr;
}

// Blocks are never empty in memory, so a lock always yields a pointer.
std::unique_ptr<std::uint8_t[]> NewStorage(std::size_t bytes, bool zero) {
    std::size_t n = bytes ? bytes : 1;
    // The nothrow forms give null when memory runs out, which the callers turn into a last error.
    return std::unique_ptr<std::uint8_t[]>(zero ? new (std::nothrow) std::uint8_t[n]()
                                                : new (std::nothrow) std::uint8_t[n]);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    if (!FitsPixelAllocationLimit(bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_unique<GlobalBlock>();
    block->data = NewStorage(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block->data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The size as asked, so a block of 0 bytes reports 0 although one byte is held.
    block->size = bytes;
    block->flags = flags;
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = block.release();
    Blocks().insert(b);
    return b;
}

// The record stays and only its storage is replaced, so the handle remains valid while pointers
// from earlier GlobalLock calls do not. On failure the old contents are kept.
HGLOBAL GlobalReAlloc(HGLOBAL mem, std::size_t bytes, UINT flags) {
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = FindBlock(mem);
    if (!b || !FitsPixelAllocationLimit(bytes)) {
        SetLastError(b ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto data = NewStorage(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Growing from 4 to 10 bytes copies 4, and the other 6 are zero only with GMEM_ZEROINIT;
    // shrinking from 10 to 4 copies 4. The copy must come before the move below, which releases
    // the old storage.
    std::memcpy(data.get(), b->data.get(), std::min(bytes, b->size));
    b->data = std::move(data);
    b->size = bytes;
    return b;
}

void* GlobalLock(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++b->locks;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The count stops at zero, so unlocking a block that holds no lock answers like the last
    // unlock. After two locks the first unlock returns TRUE, the second FALSE.
    if (b->locks > 0)
        --b->locks;
    if (b->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

std::size_t GlobalSize(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

// The lock count is not consulted: pointers from GlobalLock end here even if locks remain.
HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard<std::mutex> lock(BlockMutex());
    GlobalBlock* b = FindBlock(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    Blocks().erase(b);
    delete b;
    return nullptr;
}

namespace {

std::mutex& FormatMutex() {
    static std::mutex m;
    return m;
}

// Append only: removing or reordering entries would change numbers already handed out.
std::vector<std::string>& FormatNames() {
    static std::vector<std::string> names;
    return names;
}

bool SameName(const std::string& a, const std::string& b) {
    return AnsiLowerCase(a) == AnsiLowerCase(b);
}

constexpr UINT kFirstRegisteredFormat = 0xC000;

} // namespace

UINT RegisterClipboardFormat(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(name);
    std::lock_guard<std::mutex> lock(FormatMutex());
    auto& names = FormatNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameName(names[i], key))
            return kFirstRegisteredFormat + UINT(i);
    // 0x4000 names fill 0xC000 to 0xFFFF. The test follows the search, so known names still
    // resolve when the list is full.
    if (names.size() >= 0x4000) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.push_back(key);
    return kFirstRegisteredFormat + UINT(names.size() - 1);
}

int GetClipboardFormatName(UINT format, char* name, int maxCount) {
    // Smaller formats must be turned away before the subtraction below, which is unsigned and
    // would wrap.
    if (!name || maxCount <= 0 || format < kFirstRegisteredFormat)
        return 0;
    std::lock_guard<std::mutex> lock(FormatMutex());
    const auto& names = FormatNames();
    std::size_t i = format - kFirstRegisteredFormat;
    if (i >= names.size())
        return 0;
    // One byte is kept for the terminator: with maxCount 4, a six-letter name gives three letters
    // and returns 3.
    std::size_t n = std::min(names[i].size(), std::size_t(maxCount - 1));
    std::memcpy(name, names[i].data(), n);
    name[n] = '\0';
    return int(n);
}
