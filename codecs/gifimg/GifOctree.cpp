// The octree colour quantizer: colours are added to a tree of depth
// `colorBits`, which is reduced at its deepest level until few enough leaves remain.
#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TColorQuantizer, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDIBQuantizer, TColorQuantizer)

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FMaxColors(maxColors), FColorBits(std::clamp(colorBits, 1, 8)) {}

namespace {

// One 16-byte addition: added field by field, the compiler joined the four
// additions into one vector store, from which the next pixel's field loads
// could not be forwarded, which made the octree pass several times slower.
template <class Tally> void addToTally(Tally& t, int red, int green, int blue) {
#if defined(__SSE2__)
    auto* at = reinterpret_cast<__m128i*>(&t);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_set_epi32(blue, green, red, 1)));
#else
    ++t.Pixels;
    t.Red += static_cast<std::uint32_t>(red);
    t.Green += static_cast<std::uint32_t>(green);
    t.Blue += static_cast<std::uint32_t>(blue);
#endif
}

int childIndex(int r, int g, int b, int level) {
    const int shift = 7 - level;
    const int mask = 0x80 >> level;
    return 4 * ((r & mask) >> shift) + 2 * ((g & mask) >> shift) + ((b & mask) >> shift);
}

} // namespace

TOctreeNode* TColorQuantizer::AddColor(int r, int g, int b) {
    std::unique_ptr<TOctreeNode>* slot = &FTree;
    for (int level = 0;; ++level) {
        if (!*slot) {
            *slot = std::make_unique<TOctreeNode>();
            TOctreeNode* node = slot->get();
            if (level == FColorBits) {
                node->IsLeaf = true;
                ++FLeafCount;
            } else {
                node->Next = FReducibleNodes[static_cast<std::size_t>(level)];
                FReducibleNodes[static_cast<std::size_t>(level)] = node;
            }
        }
        TOctreeNode* node = slot->get();
        if (node->IsLeaf) {
            return node;
        }
        slot = &node->Child[static_cast<std::size_t>(childIndex(r, g, b, level))];
    }
}

TOctreeNode* TColorQuantizer::LeafOf(int r, int g, int b) const {
    TOctreeNode* node = FTree.get();
    for (int level = 0; node && !node->IsLeaf; ++level) {
        node = node->Child[static_cast<std::size_t>(childIndex(r, g, b, level))].get();
    }
    return node;
}

void TColorQuantizer::AddToLeaf(TOctreeNode& leaf, std::int64_t pixels, std::int64_t red,
                                std::int64_t green, std::int64_t blue) {
    leaf.PixelCount += pixels;
    leaf.RedSum += red;
    leaf.GreenSum += green;
    leaf.BlueSum += blue;
}

bool TColorQuantizer::ReduceTree() {
    int level = FColorBits - 1;
    while (level > 0 && !FReducibleNodes[static_cast<std::size_t>(level)]) {
        --level;
    }
    TOctreeNode* node = FReducibleNodes[static_cast<std::size_t>(level)];
    if (!node) {
        return false;
    }
    FReducibleNodes[static_cast<std::size_t>(level)] = node->Next;
    int children = 0;
    for (auto& child : node->Child) {
        if (child) {
            node->PixelCount += child->PixelCount;
            node->RedSum += child->RedSum;
            node->GreenSum += child->GreenSum;
            node->BlueSum += child->BlueSum;
            child.reset();
            ++children;
        }
    }
    node->IsLeaf = true;
    FLeafCount -= children - 1;
    return true;
}

void TColorQuantizer::QuantizePixel(int red, int green, int blue) {
    AddToLeaf(*AddColor(red, green, blue), 1, red, green, blue);
    ReduceToFit();
}

void TColorQuantizer::GetColorTable(std::vector<RGBQUAD>& table) const {
    auto walk = [&table](auto&& self, const TOctreeNode* node) -> void {
        if (!node) {
            return;
        }
        if (node->IsLeaf) {
            const std::int64_t n = node->PixelCount;
            table.push_back(RGBQUAD{static_cast<BYTE>(n ? node->BlueSum / n : 0),
                                    static_cast<BYTE>(n ? node->GreenSum / n : 0),
                                    static_cast<BYTE>(n ? node->RedSum / n : 0), 0});
            return;
        }
        for (const auto& child : node->Child) {
            self(self, child.get());
        }
    };
    walk(walk, FTree.get());
}

// The tree's shape depends only on the order in which colours are first met
// (a colour met again ends at an existing leaf and creates nothing), and a
// leaf's sums only on which pixels end below it. So the tree sees each colour
// of 6 bits per channel once, when first met, and the pixels are tallied per
// colour and added to the leaves at the end, which is faster than
// remembering each colour's leaf between reductions. Deeper trees take
// every pixel through the tree.
void TDIBQuantizer::ProcessImage(TDIBReader& dib) {
    TBitmap* bitmap = dib.Bitmap();
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    // Zeroed pages are mapped only where a colour is met.
    std::unique_ptr<ColorTally, FreeMemory> tallies(
        FColorBits <= 6 ? static_cast<ColorTally*>(std::calloc(1 << 18, sizeof(ColorTally)))
                        : nullptr);
    if (!tallies) {
        for (int y = 0; y < h; ++y) {
            const auto* p = static_cast<const std::uint8_t*>(dib.ScanLine(y));
            for (int x = 0; x < w; ++x, p += 3) {
                QuantizePixel(p[2], p[1], p[0]);
            }
        }
        return;
    }
    // Three times this many pixels fit the low sums of a tally; rows are
    // taken in runs of at most 2^20 pixels to stay within it.
    constexpr int flushEvery = 1 << 30;
    constexpr int run = 1 << 20;
    int tallied = 0;
    for (int y = 0; y < h; ++y) {
        const auto* p = static_cast<const std::uint8_t*>(dib.ScanLine(y));
        for (int x = 0; x < w; x += run) {
            const int n = std::min(run, w - x);
            if (tallied > flushEvery - n) {
                FlushTallies(tallies.get());
                tallied = 0;
            }
            tallied += n;
            // The components are read again after a colour's first meeting:
            // kept across the call, one was spilled as a byte and reloaded as
            // a word, a load the processor cannot forward from the store,
            // which cost most of this loop's time.
            for (const std::uint8_t* end = p + 3 * n; p != end; p += 3) {
                ColorTally& t =
                    tallies.get()[((p[2] >> 2) << 12) | ((p[1] >> 2) << 6) | (p[0] >> 2)];
                if (t.Pixels == 0) {
                    AddColor(p[2], p[1], p[0]);
                    ReduceToFit();
                }
                addToTally(t, p[2] & 3, p[1] & 3, p[0] & 3);
            }
        }
    }
    FlushTallies(tallies.get());
}

void TDIBQuantizer::FlushTallies(ColorTally* tallies) {
    for (int key = 0; key < (1 << 18); ++key) {
        ColorTally& t = tallies[key];
        if (t.Pixels == 0) {
            continue;
        }
        const int r = (key >> 12) << 2, g = ((key >> 6) & 63) << 2, b = (key & 63) << 2;
        const std::int64_t n = t.Pixels;
        // Every tallied colour was added, so its path ends at a leaf.
        AddToLeaf(*LeafOf(r, g, b), n, n * r + t.Red, n * g + t.Green, n * b + t.Blue);
        t = ColorTally{};
    }
}
