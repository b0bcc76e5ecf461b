// The clipboard over Qt's: clipboard formats carry global-memory blocks (or
// GDI handles for CF_BITMAP and CF_PALETTE) as the codecs exchange them.
#pragma once

#include <cstdint>

#include "base/gdi/gdi.h"
#include "base/rtl/Persistent.h"

class TClipboard : public TPersistent {
    RTL_DECLARE_CLASS(TClipboard)
public:
    TClipboard();
    ~TClipboard() override;

    // Batches several SetAsHandle calls into one clipboard content.
    void Open();
    void Close();
    void Clear();

    // A graphic (or a picture's graphic) saves itself in its clipboard format.
    void Assign(TPersistent* source) override;
    bool HasFormat(std::uint16_t format) const;
    // A handle the caller must not free: a global-memory block with the data,
    // or the GDI handle for CF_BITMAP / CF_PALETTE; null when absent.
    HANDLE GetAsHandle(std::uint16_t format);
    // Takes ownership of `value` (global memory, or a GDI bitmap / palette).
    void SetAsHandle(std::uint16_t format, HANDLE value);

protected:
    void AssignTo(TPersistent* dest) override;

private:
    int FOpenCount = 0;
    bool FEmptied = false;
};

// The process's clipboard object.
TClipboard& Clipboard();
