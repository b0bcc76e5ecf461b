// The octree colour quantizer: colours are added to a tree of depth
// `colorBits`, which is reduced at its deepest level until few enough leaves remain.
#include <algorithm>

#include "codecs/gifimg/GifPrivate.h"
#include "base/rtl/AllocationLimit.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TColorQuantizer, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDIBQuantizer, TColorQuantizer)

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FMaxColors(maxColors), FColorBits(std::clamp(colorBits, 1, 8)) {}

TOctreeNode* TColorQuantizer::AddColor(std::unique_ptr<TOctreeNode>& start, int r, int g, int b,
                                       int startLevel) {
    std::unique_ptr<TOctreeNode>* slot = &start;
    for (int level = startLevel;; ++level) {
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
            ++node->PixelCount;
            node->RedSum += r;
            node->GreenSum += g;
            node->BlueSum += b;
            return node;
        }
        const int shift = 7 - level;
        const int mask = 0x80 >> level;
        const int index =
            4 * ((r & mask) >> shift) + 2 * ((g & mask) >> shift) + ((b & mask) >> shift);
        slot = &node->Child[static_cast<std::size_t>(index)];
    }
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
    ++FGeneration;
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
    LeafSlot* slot = nullptr;
    if (FColorBits <= 6) {
        if (!FLeafSlots) {
            // Zeroed pages are mapped only where a colour is met.
            FLeafSlots.reset(static_cast<LeafSlot*>(std::calloc(1 << 18, sizeof(LeafSlot))));
        }
        if (FLeafSlots) {
            slot = FLeafSlots.get() + (((red >> 2) << 12) | ((green >> 2) << 6) | (blue >> 2));
            if (slot->Generation == FGeneration) {
                // The walk would end at this leaf and create nothing, so
                // nothing needs reducing either.
                TOctreeNode* leaf = slot->Leaf;
                ++leaf->PixelCount;
                leaf->RedSum += red;
                leaf->GreenSum += green;
                leaf->BlueSum += blue;
                return;
            }
        }
    }
    TOctreeNode* leaf = AddColor(FTree, red, green, blue, 0);
    if (slot) {
        *slot = LeafSlot{leaf, FGeneration};
    }
    // A node with one child reduces without lowering the count; the loop
    // goes on until the count fits or nothing is left to reduce.
    while (FLeafCount > FMaxColors && ReduceTree()) {
    }
}

void TColorQuantizer::GetColorTable(std::vector<RGBQUAD>& table) const {
    auto walk = [&table](auto&& self, const TOctreeNode* node) -> void {
        if (!node) {
            return;
        }
        if (node->IsLeaf) {
            const int n = node->PixelCount;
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

void TDIBQuantizer::ProcessImage(TDIBReader& dib) {
    TBitmap* bitmap = dib.Bitmap();
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    for (int y = 0; y < h; ++y) {
        const auto* p = static_cast<const std::uint8_t*>(dib.ScanLine(y));
        for (int x = 0; x < w; ++x, p += 3) {
            QuantizePixel(p[2], p[1], p[0]);
        }
    }
}
