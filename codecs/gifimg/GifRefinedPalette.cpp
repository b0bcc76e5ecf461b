// The refined palette: the picture's histogram split into boxes where its
// colours vary most, then the boxes' means moved by k-means passes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/rtl/Processors.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"

namespace {

std::atomic<unsigned> gRefinedPaletteThreads{0};

unsigned workerThreads() {
    if (const unsigned set = gRefinedPaletteThreads.load()) {
        return set;
    }
    return std::clamp(UsableProcessors(), 1u, 8u);
}

// Runs job(0) to job(count - 1) on up to workerThreads() threads. The work
// is cut into chunks by the size of the data alone and each job keeps its
// own results, which the caller combines in chunk order: the outcome is the
// same on any number of threads.
template <class Job> void forEachChunk(std::size_t count, const Job& job) {
    const auto threads = static_cast<std::size_t>(std::min<std::size_t>(count, workerThreads()));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            job(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (std::size_t i; (i = next++) < count;) {
                job(i);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(failed);
            failure = failure ? failure : std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Chunks of about `each` items, at most 16.
std::size_t chunksOf(std::uint64_t items, std::uint64_t each) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(items / each, 1, 16));
}

// A colour of the histogram, or the pixels of a bin: their number and the
// sums of their components.
struct Bin {
    std::uint32_t Key;
    std::uint64_t Pixels, Red, Green, Blue;
};

// The picture's colours and how many pixels have each. Colours are exact
// while there are at most MaxColors of them; past that the histogram drops
// the lowest bit of every component, as often as it must, and a bin then
// holds the pixels that agree in the bits kept, with their sums.
class ColorHistogram {
public:
    static constexpr std::size_t MaxColors = 1 << 15;

    explicit ColorHistogram(std::uint64_t pixels) {
        std::size_t slots = 1024;
        while (slots < 2 * MaxColors && slots < 2 * pixels) {
            slots *= 2;
        }
        FKeys.assign(slots, Empty);
        FPixels.assign(slots, 0);
    }

    void AddRows(const std::uint8_t* const* rows, int w, int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* p = rows[y];
            const std::uint8_t* end = p + 3 * static_cast<std::size_t>(w);
            // A run of one colour goes in at once.
            while (p != end) {
                const std::uint8_t* run = p + 3;
                while (run != end && run[0] == p[0] && run[1] == p[1] && run[2] == p[2]) {
                    run += 3;
                }
                add(p[2], p[1], p[0], static_cast<std::uint64_t>(run - p) / 3);
                p = run;
            }
        }
    }

    // True while every bin is one colour.
    bool Exact() const { return FShift == 0; }

    // Adds the bins of another histogram of the same picture.
    void Merge(const ColorHistogram& other) {
        while (FShift < other.FShift) {
            dropBit();
        }
        for (const Bin& b : other.Bins()) {
            addBin(b, other.FShift);
        }
    }

    // The bins in the table's order, which depends only on the picture.
    std::vector<Bin> Bins() const {
        std::vector<Bin> bins;
        bins.reserve(FUsed);
        for (std::size_t at = 0; at < FKeys.size(); ++at) {
            const std::uint32_t key = FKeys[at];
            if (key == Empty) {
                continue;
            }
            const std::uint64_t n = FPixels[at];
            if (FShift == 0) {
                bins.push_back(
                    Bin{key, n, n * (key >> 16), n * ((key >> 8) & 255), n * (key & 255)});
            } else {
                const Sums& s = FSums[at];
                bins.push_back(Bin{key, n, s[0], s[1], s[2]});
            }
        }
        return bins;
    }

private:
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    using Sums = std::array<std::uint64_t, 3>;

    static std::uint32_t keyOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return (red << 16) | (green << 8) | blue;
    }

    // The slot of a key, found or claimed; the table stays at most half full.
    std::size_t slotOf(std::uint32_t key) {
        const std::size_t mask = FKeys.size() - 1;
        // The product's high bits, which every bit of the key moves.
        std::size_t at =
            static_cast<std::size_t>((std::uint64_t(key) * 0x9E3779B97F4A7C15u) >> 40) & mask;
        while (FKeys[at] != key && FKeys[at] != Empty) {
            at = (at + 1) & mask;
        }
        if (FKeys[at] == Empty) {
            if (2 * (FUsed + 1) > FKeys.size()) {
                rebuild(2 * FKeys.size(), FShift);
                return slotOf(key);
            }
            FKeys[at] = key;
            ++FUsed;
        }
        return at;
    }

    void add(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint64_t n) {
        if (FShift == 0) {
            FPixels[slotOf(keyOf(red, green, blue))] += n;
            if (FUsed > MaxColors) {
                dropBit();
            }
            return;
        }
        const std::size_t at = slotOf(keyOf(red >> FShift, green >> FShift, blue >> FShift));
        FPixels[at] += n;
        FSums[at][0] += n * red;
        FSums[at][1] += n * green;
        FSums[at][2] += n * blue;
        if (FUsed > MaxColors) {
            dropBit();
        }
    }

    // A bin whose key keeps the components' bits from `shift` up, which is
    // at most the histogram's.
    void addBin(const Bin& b, int shift) {
        const int drop = FShift - shift;
        const std::size_t at = slotOf(
            keyOf((b.Key >> 16) >> drop, ((b.Key >> 8) & 255) >> drop, (b.Key & 255) >> drop));
        FPixels[at] += b.Pixels;
        if (FShift > 0) {
            FSums[at][0] += b.Red;
            FSums[at][1] += b.Green;
            FSums[at][2] += b.Blue;
        }
        if (FUsed > MaxColors) {
            dropBit();
        }
    }

    // Merges the bins that agree in all but the lowest bit kept.
    void dropBit() { rebuild(FKeys.size(), FShift + 1); }

    // The table again with `slots` slots and the bins merged to keep the
    // bits from `shift` up.
    void rebuild(std::size_t slots, int shift) {
        const std::vector<Bin> bins = Bins();
        const int from = FShift;
        FShift = shift;
        FKeys.assign(slots, Empty);
        FPixels.assign(slots, 0);
        FSums.assign(shift > 0 ? slots : 0, Sums{});
        FUsed = 0;
        for (const Bin& b : bins) {
            addBin(b, from);
        }
    }

    std::vector<std::uint32_t> FKeys;
    std::vector<std::uint64_t> FPixels;
    // Only once bits are dropped.
    std::vector<Sums> FSums;
    std::size_t FUsed = 0;
    int FShift = 0;
};

struct Rgb {
    float Red, Green, Blue;
};

float distance(const Rgb& a, const Rgb& b) {
    const float r = a.Red - b.Red, g = a.Green - b.Green, bl = a.Blue - b.Blue;
    return r * r + g * g + bl * bl;
}

// A bin as a point of the split and of k-means: its mean, its pixels, and
// the mean's components cut to whole values, by which the split sorts.
struct ColorPoint {
    Rgb Mean;
    float Weight;
    std::array<std::uint8_t, 3> Level;
};

std::vector<ColorPoint> pointsOf(const std::vector<Bin>& bins) {
    std::vector<ColorPoint> points;
    points.reserve(bins.size());
    for (const Bin& b : bins) {
        const auto n = static_cast<double>(b.Pixels);
        points.push_back(ColorPoint{Rgb{static_cast<float>(static_cast<double>(b.Red) / n),
                                        static_cast<float>(static_cast<double>(b.Green) / n),
                                        static_cast<float>(static_cast<double>(b.Blue) / n)},
                                    static_cast<float>(n),
                                    {static_cast<std::uint8_t>(b.Red / b.Pixels),
                                     static_cast<std::uint8_t>(b.Green / b.Pixels),
                                     static_cast<std::uint8_t>(b.Blue / b.Pixels)}});
    }
    return points;
}

// The running sums of points that give their mean and squared error.
struct Moments {
    double Weight = 0;
    std::array<double, 3> Sum{}, Squares{};
    void Add(const ColorPoint& p) {
        const double w = p.Weight;
        const double v[3] = {p.Mean.Red, p.Mean.Green, p.Mean.Blue};
        Weight += w;
        for (std::size_t k = 0; k < 3; ++k) {
            Sum[k] += w * v[k];
            Squares[k] += w * v[k] * v[k];
        }
    }
    Moments Minus(const Moments& m) const {
        Moments r;
        r.Weight = Weight - m.Weight;
        for (std::size_t k = 0; k < 3; ++k) {
            r.Sum[k] = Sum[k] - m.Sum[k];
            r.Squares[k] = Squares[k] - m.Squares[k];
        }
        return r;
    }
    double Spread(std::size_t k) const { return Squares[k] - Sum[k] * Sum[k] / Weight; }
    double Error() const { return Spread(0) + Spread(1) + Spread(2); }
    Rgb Mean() const {
        return Rgb{static_cast<float>(Sum[0] / Weight), static_cast<float>(Sum[1] / Weight),
                   static_cast<float>(Sum[2] / Weight)};
    }
};

// A box of the split: a run of the points, with its moments.
struct Box {
    std::size_t Begin, End;
    Moments Of;
    double Error;
};

Box boxOf(std::size_t begin, std::size_t end, const Moments& m) {
    return Box{begin, end, m, m.Error()};
}

// Splits the box in two along the channel in which it varies most, where
// the two halves' squared errors add up least. The box's points are sorted
// along that channel first (a counting sort, so equal values keep their order).
std::pair<Box, Box> splitBox(std::vector<ColorPoint>& points, std::vector<ColorPoint>& scratch,
                             const Box& box) {
    std::size_t axis = 0;
    for (std::size_t k = 1; k < 3; ++k) {
        if (box.Of.Spread(k) > box.Of.Spread(axis)) {
            axis = k;
        }
    }
    std::array<std::uint32_t, 257> start{};
    for (std::size_t i = box.Begin; i < box.End; ++i) {
        ++start[points[i].Level[axis] + 1u];
    }
    for (std::size_t v = 1; v < start.size(); ++v) {
        start[v] += start[v - 1];
    }
    for (std::size_t i = box.Begin; i < box.End; ++i) {
        scratch[start[points[i].Level[axis]]++] = points[i];
    }
    std::copy_n(scratch.begin(), box.End - box.Begin,
                points.begin() + static_cast<std::ptrdiff_t>(box.Begin));
    // The halves' errors add up least where |sum|^2 / weight of the two
    // halves adds up most.
    Moments low;
    Moments bestLow;
    double best = -1;
    std::size_t cut = box.Begin + 1;
    for (std::size_t i = box.Begin; i + 1 < box.End; ++i) {
        low.Add(points[i]);
        const Moments high = box.Of.Minus(low);
        double score = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            score += low.Sum[k] * low.Sum[k] / low.Weight + high.Sum[k] * high.Sum[k] / high.Weight;
        }
        if (score > best) {
            best = score;
            cut = i + 1;
            bestLow = low;
        }
    }
    return {boxOf(box.Begin, cut, bestLow), boxOf(cut, box.End, box.Of.Minus(bestLow))};
}

// Up to `colors` boxes, splitting the one of the greatest squared error each
// time. The points end up ordered by box; `nearest` gives each one's box.
std::vector<Rgb> splitIntoBoxes(std::vector<ColorPoint>& points, std::size_t colors,
                                std::vector<int>& nearest) {
    const std::size_t n = points.size();
    std::vector<ColorPoint> scratch(n);
    Moments all;
    for (const ColorPoint& p : points) {
        all.Add(p);
    }
    std::vector<Box> boxes{boxOf(0, n, all)};
    while (boxes.size() < colors) {
        std::size_t worst = boxes.size();
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].End - boxes[b].Begin > 1 && boxes[b].Error > 0 &&
                (worst == boxes.size() || boxes[b].Error > boxes[worst].Error)) {
                worst = b;
            }
        }
        if (worst == boxes.size()) {
            break;
        }
        auto [low, high] = splitBox(points, scratch, boxes[worst]);
        boxes[worst] = low;
        boxes.push_back(high);
    }
    std::vector<Rgb> centres;
    nearest.assign(n, 0);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        centres.push_back(boxes[b].Of.Mean());
        std::fill(nearest.begin() + static_cast<std::ptrdiff_t>(boxes[b].Begin),
                  nearest.begin() + static_cast<std::ptrdiff_t>(boxes[b].End), static_cast<int>(b));
    }
    return centres;
}

// The nearest two of a set of centres to a point: the centres sorted along
// the channel in which they spread most, searched outwards from a guess on
// both sides until the distance along that channel alone exceeds the second
// best found.
class NearestCentres {
public:
    explicit NearestCentres(const std::vector<Rgb>& centres) {
        float low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (const Rgb& c : centres) {
            const float v[3] = {c.Red, c.Green, c.Blue};
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], v[k]);
                high[k] = std::max(high[k], v[k]);
            }
        }
        FAxis = 0;
        for (int k = 1; k < 3; ++k) {
            if (high[k] - low[k] > high[FAxis] - low[FAxis]) {
                FAxis = k;
            }
        }
        const std::size_t n = centres.size();
        std::vector<int> order(n);
        for (std::size_t i = 0; i < n; ++i) {
            order[i] = static_cast<int>(i);
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const float ka = along(centres[static_cast<std::size_t>(a)]);
            const float kb = along(centres[static_cast<std::size_t>(b)]);
            return ka < kb || (ka == kb && a < b);
        });
        FSorted.resize(n);
        FIndex.resize(n);
        FPosition.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(order[k]);
            FSorted[k] = centres[i];
            FIndex[k] = order[k];
            FPosition[i] = static_cast<int>(k);
        }
    }

    // The index of the nearest centre, its squared distance in `best` and
    // the second nearest's in `second`; `guess` is a centre near the point.
    int Find(const Rgb& p, int guess, float& best, float& second) const {
        const float key = along(p);
        const int n = static_cast<int>(FSorted.size());
        const int start = FPosition[static_cast<std::size_t>(guess)];
        int found = start;
        best = distance(p, FSorted[static_cast<std::size_t>(start)]);
        second = 3 * 256.0f * 256.0f;
        auto consider = [&](int k) {
            const float e = distance(p, FSorted[static_cast<std::size_t>(k)]);
            if (e < best) {
                second = best;
                best = e;
                found = k;
            } else if (e < second) {
                second = e;
            }
        };
        for (int k = start + 1; k < n; ++k) {
            const float d = along(FSorted[static_cast<std::size_t>(k)]) - key;
            if (d * d >= second) {
                break;
            }
            consider(k);
        }
        for (int k = start - 1; k >= 0; --k) {
            const float d = key - along(FSorted[static_cast<std::size_t>(k)]);
            if (d * d >= second) {
                break;
            }
            consider(k);
        }
        return FIndex[static_cast<std::size_t>(found)];
    }

private:
    float along(const Rgb& p) const { return FAxis == 0 ? p.Red : (FAxis == 1 ? p.Green : p.Blue); }
    int FAxis;
    std::vector<Rgb> FSorted;
    std::vector<int> FIndex;
    std::vector<int> FPosition;
};

// At most this many passes; they stop earlier when a pass lowers the error
// by less than a part in StopRatio.
constexpr int MaxPasses = 6;
constexpr double StopRatio = 500;

// Lloyd's k-means over the points, each weighted by its pixels, from
// `centres`, each point starting at the centre `nearest` gives. A point
// keeps its centre without a search while a bound says no other can be
// nearer: the distance to every other centre shrinks at most by the
// farthest any centre moved (Hamerly's bound).
void refineCentres(const std::vector<ColorPoint>& points, std::vector<Rgb>& centres,
                   std::vector<int>& nearest) {
    const std::size_t n = points.size();
    struct Sum {
        double Weight, Red, Green, Blue;
    };
    const std::size_t chunks = chunksOf(n, 4096);
    const std::size_t each = (n + chunks - 1) / chunks;
    std::vector<std::vector<Sum>> chunkSums(chunks, std::vector<Sum>(centres.size()));
    std::vector<double> chunkTotals(chunks);
    std::vector<Sum> sums(centres.size());
    // Per point, at most the distance (not squared) to any centre but its own.
    std::vector<float> lower(n, 0);
    float farthest = 0;
    double lastTotal = -1;
    for (int pass = 0; pass < MaxPasses; ++pass) {
        const NearestCentres search(centres);
        forEachChunk(chunks, [&](std::size_t chunk) {
            std::vector<Sum>& part = chunkSums[chunk];
            std::fill(part.begin(), part.end(), Sum{0, 0, 0, 0});
            double total = 0;
            for (std::size_t i = chunk * each, end = std::min(n, i + each); i < end; ++i) {
                const ColorPoint& p = points[i];
                int c = nearest[i];
                float d = distance(p.Mean, centres[static_cast<std::size_t>(c)]);
                const float l = lower[i] - farthest;
                if (pass == 0 || l <= 0 || d >= l * l) {
                    float second;
                    c = search.Find(p.Mean, c, d, second);
                    nearest[i] = c;
                    lower[i] = std::sqrt(second);
                } else {
                    lower[i] = l;
                }
                total += static_cast<double>(p.Weight) * d;
                Sum& s = part[static_cast<std::size_t>(c)];
                s.Weight += p.Weight;
                s.Red += static_cast<double>(p.Weight) * p.Mean.Red;
                s.Green += static_cast<double>(p.Weight) * p.Mean.Green;
                s.Blue += static_cast<double>(p.Weight) * p.Mean.Blue;
            }
            chunkTotals[chunk] = total;
        });
        double total = 0;
        std::fill(sums.begin(), sums.end(), Sum{0, 0, 0, 0});
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            total += chunkTotals[chunk];
            for (std::size_t c = 0; c < centres.size(); ++c) {
                const Sum& from = chunkSums[chunk][c];
                sums[c].Weight += from.Weight;
                sums[c].Red += from.Red;
                sums[c].Green += from.Green;
                sums[c].Blue += from.Blue;
            }
        }
        farthest = 0;
        for (std::size_t c = 0; c < centres.size(); ++c) {
            const Sum& s = sums[c];
            // A centre that no point chose stays where it is.
            if (s.Weight > 0) {
                const Rgb next{static_cast<float>(s.Red / s.Weight),
                               static_cast<float>(s.Green / s.Weight),
                               static_cast<float>(s.Blue / s.Weight)};
                farthest = std::max(farthest, std::sqrt(distance(next, centres[c])));
                centres[c] = next;
            }
        }
        if (lastTotal >= 0 && lastTotal - total <= lastTotal / StopRatio) {
            break;
        }
        lastTotal = total;
    }
}

BYTE roundComponent(float v) {
    return static_cast<BYTE>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

} // namespace

HPALETTE CreateRefinedPalette(TDIBReader& dib, int colors) {
    const auto wanted = static_cast<std::size_t>(std::clamp(colors, 1, 256));
    const int w = dib.Bitmap()->Width();
    const int h = dib.Bitmap()->Height();
    const std::size_t chunks = chunksOf(std::uint64_t(w) * std::uint64_t(h), 1 << 17);
    const int rows = static_cast<int>((static_cast<std::size_t>(h) + chunks - 1) / chunks);
    std::vector<ColorHistogram> parts;
    for (std::size_t i = 0; i < chunks; ++i) {
        parts.emplace_back(std::uint64_t(w) * std::uint64_t(rows));
    }
    // The rows' addresses first: a bitmap hands them out on this thread only.
    std::vector<const std::uint8_t*> rowAt(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        rowAt[static_cast<std::size_t>(y)] = static_cast<const std::uint8_t*>(dib.ScanLine(y));
    }
    forEachChunk(chunks, [&](std::size_t i) {
        const int first = static_cast<int>(i) * rows;
        parts[i].AddRows(rowAt.data(), w, first, std::min(h, first + rows));
    });
    ColorHistogram& histogram = parts[0];
    for (std::size_t i = 1; i < chunks; ++i) {
        histogram.Merge(parts[i]);
    }
    const std::vector<Bin> bins = histogram.Bins();
    std::vector<PALETTEENTRY> entries;
    if (histogram.Exact() && bins.size() <= wanted) {
        for (const Bin& b : bins) {
            entries.push_back(PALETTEENTRY{static_cast<BYTE>(b.Key >> 16),
                                           static_cast<BYTE>(b.Key >> 8), static_cast<BYTE>(b.Key),
                                           0});
        }
        return CreatePaletteFromEntries(entries);
    }
    std::vector<ColorPoint> points = pointsOf(bins);
    std::vector<int> nearest;
    std::vector<Rgb> centres = splitIntoBoxes(points, wanted, nearest);
    refineCentres(points, centres, nearest);
    for (const Rgb& c : centres) {
        entries.push_back(PALETTEENTRY{roundComponent(c.Red), roundComponent(c.Green),
                                       roundComponent(c.Blue), 0});
    }
    return CreatePaletteFromEntries(entries);
}

void SetRefinedPaletteThreads(unsigned threads) {
    gRefinedPaletteThreads.store(threads);
}
