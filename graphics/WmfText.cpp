// WMF text records: bytes of the font's character set, advances per byte.
#include "graphics/WmfPlayer.h"

namespace metafiledetail {

namespace {

// The first byte of a two-byte character in the double-byte character sets.
bool IsLeadByte(int charset, std::uint8_t b) {
    switch (charset) {
    case SHIFTJIS_CHARSET:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129: // Korean
    case 134: // simplified Chinese
    case 136: // traditional Chinese
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

} // namespace

void WmfPlayer::Text(int x, int y, UINT options, const RECT* rect, const std::uint8_t* bytes,
                     std::size_t count, const WmfParams& a, std::size_t dxWord) {
    std::u16string text = DecodeCharset(bytes, count, FCharset);
    // Advances are given per byte; a double-byte character takes the sum of its two.
    std::vector<INT> dx;
    if (dxWord + count <= a.Words()) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size() && at < count; ++i) {
            int width = a.S(dxWord + at);
            bool lead = IsLeadByte(FCharset, bytes[at]) && at + 1 < count;
            if (lead) {
                width += a.S(dxWord + at + 1);
                ++at;
            }
            ++at;
            dx.push_back(width);
        }
        if (dx.size() != text.size())
            dx.clear();
    }
    ExtTextOutW(FDC, x, y, options, rect, reinterpret_cast<const WCHAR*>(text.data()),
                UINT(text.size()), dx.empty() ? nullptr : dx.data());
}

} // namespace metafiledetail
