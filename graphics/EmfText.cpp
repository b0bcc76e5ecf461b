// EMF text records: the text output records with their advances and the
// short text record.
#include "graphics/EmfPlayer.h"

namespace metafiledetail {

namespace {

// One-byte characters are those of the selected font's character set, as
// in a WMF.
std::u16string DecodeForFont(HDC dc, const std::uint8_t* bytes, std::size_t count) {
    LOGFONT lf{};
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    int charset = font && GetObject(font, sizeof lf, &lf) ? lf.lfCharSet : ANSI_CHARSET;
    return DecodeCharset(bytes, count, charset);
}

} // namespace

// A text block (EMRTEXT) at `t`; its string and advances lie at offsets
// from the record's start.
void EmfPlayer::Text(const EmfRecord& r, bool wide, std::size_t t) {
    POINT ref{r.I(t), r.I(t + 4)};
    std::uint32_t count = r.U(t + 8), offString = r.U(t + 12), options = r.U(t + 16);
    RECT rect{r.I(t + 20), r.I(t + 24), r.I(t + 28), r.I(t + 32)};
    std::uint32_t offDx = r.U(t + 36);
    std::uint64_t charBytes = wide ? 2 : 1;
    // No characters still fills an opaque rectangle.
    if (count != 0 && !r.Has(offString, std::uint64_t(count) * charBytes))
        return;
    std::u16string text;
    if (wide) {
        for (std::uint32_t i = 0; i < count; ++i)
            text.push_back(char16_t(Le16(r.p + offString + 2 * i)));
    } else {
        text = DecodeForFont(FDC, r.p + offString, count);
    }
    std::vector<INT> dx;
    std::uint64_t dxCount = (options & ETO_PDY) ? 2ull * count : count;
    if (offDx != 0 && r.Has(offDx, dxCount * 4) && (wide || text.size() == count)) {
        dx.resize(std::size_t(dxCount));
        for (std::size_t i = 0; i < dx.size(); ++i)
            dx[i] = Les32(r.p + offDx + 4 * i);
    }
    bool hasRect = rect.Right > rect.Left && rect.Bottom > rect.Top;
    ExtTextOutW(FDC, ref.X, ref.Y, options & (ETO_OPAQUE | ETO_CLIPPED | ETO_PDY | ETO_GLYPH_INDEX),
                hasRect ? &rect : nullptr, reinterpret_cast<const WCHAR*>(text.data()),
                UINT(text.size()), dx.empty() ? nullptr : dx.data());
}

// Bounds, graphics mode and scales, then the number of text blocks and the blocks.
void EmfPlayer::PolyText(const EmfRecord& r, bool wide) {
    std::uint32_t count = r.U(36);
    for (std::uint64_t i = 0; i < count && r.Has(40 + 40 * i, 40); ++i)
        Text(r, wide, std::size_t(40 + 40 * i));
}

// The short text record: no advances, the clip rectangle optional, the
// characters in one byte each or in UTF-16.
void EmfPlayer::SmallText(const EmfRecord& r) {
    constexpr std::uint32_t noRect = 0x100, smallChars = 0x200;
    POINT ref{r.I(8), r.I(12)};
    std::uint32_t count = r.U(16), options = r.U(20);
    std::size_t at = 36;
    RECT rect{};
    if (!(options & noRect)) {
        rect = RECT{r.I(36), r.I(40), r.I(44), r.I(48)};
        at += 16;
    }
    bool small = (options & smallChars) != 0;
    if (count != 0 && !r.Has(at, std::uint64_t(count) * (small ? 1 : 2)))
        return;
    std::u16string text;
    if (small)
        text = DecodeForFont(FDC, r.p + at, count);
    else
        for (std::uint32_t i = 0; i < count; ++i)
            text.push_back(char16_t(Le16(r.p + at + 2 * i)));
    bool hasRect = !(options & noRect) && rect.Right > rect.Left && rect.Bottom > rect.Top;
    ExtTextOutW(FDC, ref.X, ref.Y, options & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rect : nullptr,
                reinterpret_cast<const WCHAR*>(text.data()), UINT(text.size()), nullptr);
}

} // namespace metafiledetail
