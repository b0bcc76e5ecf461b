// The tolerant comparison: a min-max filter of each channel of one picture
// (separable, so a row pass then a column pass), and the other tested against it.
#include "ImageCompare.h"

#include <algorithm>

namespace {

// A channel plane of a 24-bit bitmap.
std::vector<std::uint8_t> Plane(TBitmap& bitmap, int channel) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < w; ++x)
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[3 * x + channel];
    }
    return out;
}

// The lowest (or highest) value within `radius` along rows, then along columns.
std::vector<std::uint8_t> Filtered(const std::vector<std::uint8_t>& in, int w, int h, int radius,
                                   bool highest) {
    auto pick = [highest](std::uint8_t a, std::uint8_t b) {
        return highest ? std::max(a, b) : std::min(a, b);
    };
    std::vector<std::uint8_t> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::size_t at = std::size_t(y) * std::size_t(w);
            std::uint8_t v = in[at + std::size_t(x)];
            for (int q = std::max(0, x - radius); q <= std::min(w - 1, x + radius); ++q)
                v = pick(v, in[at + std::size_t(q)]);
            rows[at + std::size_t(x)] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = rows[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            for (int q = std::max(0, y - radius); q <= std::min(h - 1, y + radius); ++q)
                v = pick(v, rows[std::size_t(q) * std::size_t(w) + std::size_t(x)]);
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
        }
    return out;
}

} // namespace

std::vector<std::uint8_t> UnexplainedPixels(TBitmap& a, TBitmap& b, int radius, int tolerance) {
    const int w = a.Width(), h = a.Height();
    std::vector<std::uint8_t> bad(std::size_t(w) * std::size_t(h), 0);
    for (int c = 0; c < 3; ++c) {
        std::vector<std::uint8_t> pa = Plane(a, c), pb = Plane(b, c);
        std::vector<std::uint8_t> lo = Filtered(pb, w, h, radius, false);
        std::vector<std::uint8_t> hi = Filtered(pb, w, h, radius, true);
        for (std::size_t i = 0; i < bad.size(); ++i)
            if (int(pa[i]) < int(lo[i]) - tolerance || int(pa[i]) > int(hi[i]) + tolerance)
                bad[i] = 1;
    }
    return bad;
}

double UnexplainedShare(TBitmap& a, TBitmap& b, int radius, int tolerance) {
    double worst = 0;
    for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        std::vector<std::uint8_t> bad = UnexplainedPixels(*x, *y, radius, tolerance);
        if (bad.empty())
            continue;
        worst = std::max(worst, double(std::count(bad.begin(), bad.end(), 1)) / double(bad.size()));
    }
    return worst;
}
