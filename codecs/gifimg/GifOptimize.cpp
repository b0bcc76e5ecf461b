// Shrinking an image before it is written: one merged colour table sorted
// by use, and the cleanup steps of Optimize (tables sorted by use, unused
// transparency and blocks dropped, repeated pixels made transparent,
// transparent borders cropped).
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;
using gifdetail::lenientMessage;
using gifdetail::LenientRule;

namespace {

// A frame without pixel data contains no index, so the answer is false and memchr is never handed
// a null pointer.
bool containsIndex(const TGIFFrame* frame, std::uint8_t index) {
    const std::uint8_t* p = frame->Data();
    return p && std::memchr(p, index, static_cast<std::size_t>(frame->DataSize())) != nullptr;
}

// Nothing is clamped here: rectangles that do not meet give a result whose right edge lies left of
// its left edge, or whose bottom lies above its top. Callers must test for that, as intersects
// does, before looping over it.
TRect intersection(const TRect& a, const TRect& b) {
    return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
}

// The comparisons are strict because right and bottom are exclusive. A frame covering columns 0 to
// 9 has Right 10 and does not overlap one whose Left is 10.
bool intersects(const TRect& a, const TRect& b) {
    const TRect r = intersection(a, b);
    return r.Left < r.Right && r.Top < r.Bottom;
}

bool sameRect(const TRect& a, const TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The screen rectangle of a frame, right and bottom exclusive.
TRect screenRect(const TGIFFrame* frame) {
    return TRect{frame->Left(), frame->Top(), frame->Left() + frame->Width(),
                 frame->Top() + frame->Height()};
}

void deleteExtension(TGIFFrame* frame, TGIFExtension* extension) {
    TGIFExtensionList* list = frame->Extensions();
    list->Delete(list->IndexOf(extension));
}

// Drop the extensions Optimize's cleanup removes: comments, plain text and
// unknown application blocks. Loop blocks stay, every one where it was:
// readers take the first or the last of them, and a single picture's loop
// count is part of what the file says too.
void dropCleanupExtensions(TGIFFrame* frame) {
    TGIFExtensionList* list = frame->Extensions();
    for (int k = list->Count() - 1; k >= 0; --k) {
        TGIFExtension* e = list->ExtensionAt(k);
        if (dynamic_cast<TGIFCommentExtension*>(e) || dynamic_cast<TGIFTextExtension*>(e) ||
            dynamic_cast<TGIFUnknownAppExtension*>(e)) {
            list->Delete(k);
        }
    }
}

// Whether the first loop block, which playback follows, asks for more than one pass.
bool playsMoreThanOnce(TGIFImageList& frames) {
    for (int i = 0; i < frames.Count(); ++i) {
        TGIFExtensionList* list = frames[i]->Extensions();
        for (int k = 0; k < list->Count(); ++k) {
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(k))) {
                return loop->Loops() != 1;
            }
        }
    }
    return false;
}

// Whether what a frame leaves is cleared over its whole rectangle (to the
// background colour, or to transparent as browsers read it): cropping it,
// or dropping it, would shrink what is cleared. The last frame of an
// animation that plays again is cleared so when playback wraps.
bool clearsItsArea(const TGIFFrame* frame, bool lastBeforeWrap) {
    const TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
    return (gce && gce->Disposal() == dmBackground) || (lastBeforeWrap && ClearAtLoopStart);
}

// Copies of a frame's loop blocks, held outside any frame.
std::vector<std::unique_ptr<TGIFAppExtNSLoop>> loopBlocksOf(TGIFFrame* frame) {
    std::vector<std::unique_ptr<TGIFAppExtNSLoop>> out;
    TGIFExtensionList* list = frame->Extensions();
    for (int k = 0; k < list->Count(); ++k) {
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(k))) {
            out.push_back(std::make_unique<TGIFAppExtNSLoop>(nullptr));
            out.back()->Assign(loop);
        }
    }
    return out;
}

// The use count of one colour of a colour table while tables are merged.
struct TOptimizeEntry {
    int Count = 0; // -1 once pruned
    int OldIndex = 0;
    int NewIndex = 256;
    TGIFColor Color{0, 0, 0};
    TOptimizeEntry* SameAs = nullptr; // the entry a duplicate was merged into
    int Value() const { return Color.Red + 256 * Color.Green + 65536 * Color.Blue; }
};

// The use counts of one colour table over the frames that use it.
class THistogram {
public:
    explicit THistogram(TGIFColorMap* colorMap);
    THistogram(const THistogram&) = delete;
    THistogram& operator=(const THistogram&) = delete;
    // Counts the frame's pixels; true when it is transparent and has a
    // transparent pixel.
    bool ProcessFrame(TGIFFrame* image);
    // Sorts by use and drops the unused entries; the count left.
    int Prune();
    // One more use of the colour at `index` (the background colour).
    void AddUse(int index) { ++PHistogram[static_cast<std::size_t>(index)].Count; }
    void MapImages(bool useTransparency, std::uint8_t newTransparentColorIndex);
    int Count() const { return FCount; }
    TGIFColorMap* ColorMap() const { return FColorMap; }
    std::vector<TOptimizeEntry*>& List() { return FList; }
    bool HasImages() const { return !FImages.empty(); }

private:
    std::vector<TOptimizeEntry> PHistogram;
    int FCount;
    TGIFColorMap* FColorMap;
    std::vector<TOptimizeEntry*> FList;
    std::vector<TGIFFrame*> FImages;
};

// Merges every colour table of an image into one global table sorted by use.
class TColorMapOptimizer {
public:
    explicit TColorMapOptimizer(TGIFImage* image) : FImage(image) {}
    void Optimize();

private:
    int nearestColor(TGIFColor color) const;
    TGIFImage* FImage;
    std::vector<std::unique_ptr<THistogram>> FHistogramList;
    std::vector<TOptimizeEntry*> FHistogram;
    std::array<TGIFColor, 256> FColorMap{};
    int FFinalCount = 0;
    bool FUseTransparency = false;
    std::uint8_t FNewTransparentColorIndex = 0;
};

} // namespace

namespace {

// ---------------------------------------------------------------- histogram

THistogram::THistogram(TGIFColorMap* colorMap)
    : PHistogram(static_cast<std::size_t>(colorMap->Count())), FCount(colorMap->Count()),
      FColorMap(colorMap) {
    // FList points into PHistogram, which gets its full size up front so the addresses stay good.
    // Later sorting moves only the pointers, and OldIndex remembers which pixel value an entry
    // stands for.
    for (int i = 0; i < FCount; ++i) {
        TOptimizeEntry& e = PHistogram[static_cast<std::size_t>(i)];
        e.OldIndex = i;
        e.Color = colorMap->Data()[i];
        FList.push_back(&e);
    }
}

bool THistogram::ProcessFrame(TGIFFrame* image) {
    if (image->Empty()) {
        return false;
    }
    FImages.push_back(image);
    const bool transparent = image->Transparent();
    const int transparentIndex =
        transparent ? image->GraphicControlExtension()->TransparentColorIndex() : -1;
    bool sawTransparent = false;
    bool warned = false;
    std::uint8_t* p = image->Data();
    const int n = image->DataSize();
    for (int i = 0; i < n; ++i) {
        if (p[i] == transparentIndex) {
            sawTransparent = true;
            continue;
        }
        if (p[i] >= FCount) {
            p[i] = 0;
            // Once per frame: a damaged frame can hold millions of such pixels.
            if (!warned) {
                image->ReportWarning(gsWarning,
                                     lenientMessage(LenientRule::MergedIndexBeyondTable));
                warned = true;
            }
        }
        // An empty table gives nothing to count.
        if (FCount == 0) {
            continue;
        }
        TOptimizeEntry& e = PHistogram[p[i]];
        if (e.Count == INT_MAX) {
            break;
        }
        ++e.Count;
    }
    if (transparent && !sawTransparent) {
        TGIFGraphicControlExtension* gce = image->GraphicControlExtension();
        gce->StoreTransparentColorIndex(0);
        gce->SetTransparent(false);
    }
    return transparent && sawTransparent;
}

// Sorting by falling count gathers the unused entries at the tail, where one erase takes them off
// the list. They stay in PHistogram, marked -1. Afterwards FCount is the number of colours in use
// and no longer the size of the original table.
int THistogram::Prune() {
    std::sort(FList.begin(), FList.end(),
              [](const TOptimizeEntry* a, const TOptimizeEntry* b) { return a->Count > b->Count; });
    auto firstUnused = std::find_if(FList.begin(), FList.end(),
                                    [](const TOptimizeEntry* e) { return e->Count == 0; });
    for (auto it = firstUnused; it != FList.end(); ++it) {
        (*it)->Count = -1;
    }
    FList.erase(firstUnused, FList.end());
    FCount = static_cast<int>(FList.size());
    return FCount;
}

// Rewrites the frames' pixels from old to new indexes. NewIndex must already be set on each listed
// entry, including those that were merged or squeezed out of the final table. The lookup has 256
// slots so that any byte can index it; values without a listed entry map to 0.
void THistogram::MapImages(bool useTransparency, std::uint8_t newTransparentColorIndex) {
    std::array<std::uint8_t, 256> table{};
    for (const TOptimizeEntry* e : FList) {
        table[static_cast<std::size_t>(e->OldIndex)] = static_cast<std::uint8_t>(e->NewIndex);
    }
    for (TGIFFrame* frame : FImages) {
        int oldTransparent = -1;
        if (frame->Transparent() && useTransparency) {
            TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
            // The old index is read before the new one is stored, because the pixel loop below
            // still has to recognise the old value.
            oldTransparent = gce->TransparentColorIndex();
            gce->StoreTransparentColorIndex(newTransparentColorIndex);
        }
        std::uint8_t* p = frame->Data();
        for (int i = 0, n = frame->DataSize(); i < n; ++i) {
            // The transparent test looks at the old pixel value and comes first, since the
            // transparent index was never counted and its table slot holds no mapping.
            p[i] = p[i] == oldTransparent ? newTransparentColorIndex : table[p[i]];
        }
    }
}

// ---------------------------------------------------------------- merged table

// The first of the nearest kept colours by squared distance; 0 when none
// is nearer than white from black.
int TColorMapOptimizer::nearestColor(TGIFColor color) const {
    // This is 3 * 255 * 255, the largest squared distance two colours can have. The strict
    // comparison below lets the lowest index win a tie.
    int best = 195075;
    int bestIndex = 0;
    for (int k = 0; k < FFinalCount; ++k) {
        const TGIFColor& c = FColorMap[static_cast<std::size_t>(k)];
        const int dr = int(c.Red) - color.Red;
        const int dg = int(c.Green) - color.Green;
        const int db = int(c.Blue) - color.Blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = k;
        }
    }
    return bestIndex;
}

// Replaces the tables of all frames by one global table. It counts colour use per old table, pools
// the used entries, joins equal colours, keeps the most used ones, gives each entry a new index
// and only then rewrites table and pixels. The histograms copy the colours, so the old tables can
// be cleared before the pixels are remapped.
void TColorMapOptimizer::Optimize() {
    FImage->SuspendDraw();
    // The destructor resumes drawing on each way out, including an exception thrown halfway.
    struct Resume {
        TGIFImage* image;
        ~Resume() { image->ResumeDraw(); }
    } resume{FImage};
    FImage->StopDraw();

    TGIFImageList* frames = FImage->Images();
    TGIFColorMap* globalMap = FImage->GlobalColorMap();
    // The background is remembered as a colour because its index loses its meaning once the table
    // is replaced. It is looked up again in the new table near the end.
    const bool background = FImage->BackgroundColorIndex() < globalMap->Count();
    const TGIFColor backgroundColor =
        background ? globalMap->Data()[FImage->BackgroundColorIndex()] : TGIFColor{0, 0, 0};
    FUseTransparency = false;
    if (FImage->GlobalColorMap()->Count() > 0) {
        auto global = std::make_unique<THistogram>(FImage->GlobalColorMap());
        for (int i = 0; i < frames->Count(); ++i) {
            TGIFFrame* f = frames->FrameAt(i);
            if (f->ColorMap()->Count() == 0 && !f->Empty()) {
                // The call stands left of the || on purpose: the other way round, frames after the
                // first transparent one would be skipped and their colours never counted.
                FUseTransparency = global->ProcessFrame(f) || FUseTransparency;
            }
        }
        if (global->HasImages()) {
            // The background colour is kept like a used one.
            if (background) {
                global->AddUse(FImage->BackgroundColorIndex());
            }
            FHistogramList.push_back(std::move(global));
        }
    }
    for (int i = 0; i < frames->Count(); ++i) {
        TGIFFrame* f = frames->FrameAt(i);
        if (f->ColorMap()->Count() > 0 && !f->Empty()) {
            FHistogramList.push_back(std::make_unique<THistogram>(f->ColorMap()));
            FUseTransparency = FHistogramList.back()->ProcessFrame(f) || FUseTransparency;
        }
    }

    // Pruning comes before pooling so that only used entries are merged. FHistogram holds pointers
    // to entries owned by the histograms in FHistogramList, which therefore have to outlive it.
    std::size_t total = 0;
    for (auto& h : FHistogramList) {
        total += static_cast<std::size_t>(h->Prune());
    }
    FHistogram.clear();
    FHistogram.reserve(total);
    for (auto& h : FHistogramList) {
        FHistogram.insert(FHistogram.end(), h->List().begin(), h->List().end());
    }

    // Duplicates: equal colours join the first of them.
    if (!FHistogram.empty()) {
        // Sorting by value puts equal colours side by side, so one pass finds them. A red used 10
        // times in one table and 5 times in another ends as one entry with count 15 and one with
        // count 0 whose SameAs points to the first. A reference never has a SameAs of its own, so
        // these links are one step deep.
        std::sort(FHistogram.begin(), FHistogram.end(),
                  [](const TOptimizeEntry* a, const TOptimizeEntry* b) {
                      return a->Value() > b->Value();
                  });
        TOptimizeEntry* reference = FHistogram.front();
        for (std::size_t i = 1; i < FHistogram.size(); ++i) {
            TOptimizeEntry* e = FHistogram[i];
            if (e->Value() == reference->Value()) {
                reference->Count += e->Count;
                e->Count = 0;
                e->SameAs = reference;
            } else {
                reference = e;
            }
        }
    }

    // The second sort puts the most used colours first, now with the joined counts, and moves the
    // duplicates with count 0 to the end.
    std::sort(FHistogram.begin(), FHistogram.end(),
              [](const TOptimizeEntry* a, const TOptimizeEntry* b) { return a->Count > b->Count; });
    // One of the 256 possible indexes is held back when some frame needs transparency. With 300
    // distinct colours the first 255 are then kept, and the other 45 are mapped to their nearest
    // kept colour.
    const int limit = FUseTransparency ? 255 : 256;
    FFinalCount = static_cast<int>(FHistogram.size());
    for (int i = 0; i < static_cast<int>(FHistogram.size()); ++i) {
        if (i >= limit || FHistogram[static_cast<std::size_t>(i)]->Count == 0) {
            FFinalCount = i;
            break;
        }
    }
    for (int i = 0; i < FFinalCount; ++i) {
        TOptimizeEntry* e = FHistogram[static_cast<std::size_t>(i)];
        e->NewIndex = i;
        FColorMap[static_cast<std::size_t>(i)] = e->Color;
    }
    for (std::size_t i = static_cast<std::size_t>(FFinalCount); i < FHistogram.size(); ++i) {
        TOptimizeEntry* e = FHistogram[i];
        // A reference has a count above 0 and so sorts ahead of its duplicates. Its NewIndex is
        // already set, either by the loop above or earlier in this one, even when it missed the
        // final table itself.
        if (e->Count == 0 && e->SameAs) {
            e->NewIndex = e->SameAs->NewIndex;
            continue;
        }
        e->NewIndex = nearestColor(e->Color);
    }
    if (FUseTransparency) {
        // The transparent slot goes right behind the kept colours, at index 255 at most. It is
        // added only after the nearest-colour mapping, so that no dropped colour is mapped onto
        // it.
        FNewTransparentColorIndex = static_cast<std::uint8_t>(FFinalCount);
        FColorMap[static_cast<std::size_t>(FFinalCount)] =
            TGIFColorMap::Color2RGB(FallbackTransparentColor);
        ++FFinalCount;
    }

    for (int i = 0; i < frames->Count(); ++i) {
        // A frame with no table of its own draws from the global one, which is what makes the
        // merged table apply to all of them.
        frames->FrameAt(i)->ColorMap()->Clear();
    }
    if (FFinalCount > 0) {
        FImage->GlobalColorMap()->ImportColorMap(FColorMap.data(), FFinalCount);
    }
    FImage->GlobalColorMap()->SetOptimized(true);
    if (background && FFinalCount > 0) {
        FImage->SetBackgroundColorIndex(static_cast<std::uint8_t>(nearestColor(backgroundColor)));
    }
    for (auto& h : FHistogramList) {
        h->MapImages(FUseTransparency, FNewTransparentColorIndex);
    }
    for (int i = 0; i < frames->Count(); ++i) {
        // Bitmaps and palettes made from the old indexes and colours no longer match the frame, so
        // they are dropped.
        frames->FrameAt(i)->ReleaseBitmap();
        frames->FrameAt(i)->SetPalette(nullptr);
    }
}

} // namespace

void TGIFImage::OptimizeColorMap() {
    {
        // The inner block destroys the optimizer and its histograms before the change is
        // announced.
        TColorMapOptimizer optimizer(this);
        optimizer.Optimize();
    }
    NotifyChange(this);
}

// ---------------------------------------------------------------- frames

namespace {

// Keeps only the pixels in `box` (in the frame's own coordinates).
void cropPixels(TGIFFrame* self, const TRect& box) {
    const int w = self->Width();
    const int bw = box.Right - box.Left;
    const int bh = box.Bottom - box.Top;
    if (bw == w && bh == self->Height()) {
        return;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y) {
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * bw,
                    self->Data() + static_cast<std::size_t>(box.Top + y) * w + box.Left,
                    static_cast<std::size_t>(bw));
    }
    self->ApplyBounds(self->Left() + box.Left, self->Top() + box.Top, bw, bh);
    std::memcpy(self->Data(), pixels.data(), pixels.size());
}

// Crop's work, for an image of `frameCount` frames.
void cropToOpaque(TGIFFrame* self, int frameCount) {
    if (self->Empty() || !self->Transparent()) {
        return;
    }
    TGIFGraphicControlExtension* gce = self->GraphicControlExtension();
    const std::uint8_t t = gce->TransparentColorIndex();
    const int w = self->Width();
    const int h = self->Height();
    const std::uint8_t* p = self->Data();
    auto columnHasPixel = [&](int x) {
        for (int y = 0; y < h; ++y) {
            if (p[static_cast<std::size_t>(y) * w + x] != t) {
                return true;
            }
        }
        return false;
    };
    int left = 0;
    while (left < w && !columnHasPixel(left)) {
        ++left;
    }
    if (left == w) {
        if ((frameCount > 1 && gce->Delay() != 0) || frameCount == 1) {
            self->ApplyBounds(0, 0, 1, 1);
            self->Data()[0] = t;
        } else {
            self->Clear();
        }
        self->ReleaseBitmap();
        self->ReleaseMask();
        return;
    }
    int right = w - 1;
    while (!columnHasPixel(right)) {
        --right;
    }
    auto rowHasPixel = [&](int y) {
        const std::uint8_t* row = p + static_cast<std::size_t>(y) * w;
        for (int x = left; x <= right; ++x) {
            if (row[x] != t) {
                return true;
            }
        }
        return false;
    };
    int top = 0;
    while (!rowHasPixel(top)) {
        ++top;
    }
    int bottom = h - 1;
    while (!rowHasPixel(bottom)) {
        --bottom;
    }
    cropPixels(self, TRect{left, top, right + 1, bottom + 1});
    self->ReleaseBitmap();
    self->ReleaseMask();
}

} // namespace

void TGIFFrame::Crop() {
    cropToOpaque(this, FImage ? FImage->Images()->Count() : 1);
}

namespace {

// Merge's work. `sharedIndex` gives, for a frame on the global table that has
// to take a transparent index, one another frame already uses (or -1).
void mergeInto(TGIFFrame* self, TGIFFrame* previous, const std::function<int()>& sharedIndex) {
    if (!previous || self->Empty() || previous->Empty()) {
        return;
    }
    if (TGIFGraphicControlExtension* gce = previous->GraphicControlExtension()) {
        if (gce->Disposal() == dmBackground || gce->Disposal() == dmPrevious) {
            return;
        }
    }
    const TRect mine = screenRect(self);
    const TRect theirs = screenRect(previous);
    if (!intersects(mine, theirs)) {
        return;
    }
    TGIFImage* image = self->Image();
    TGIFColorMap* local = self->ColorMap();
    TGIFColorMap* global = image ? image->GlobalColorMap() : nullptr;
    const bool transparent = self->Transparent();
    int destination = -1;
    if (transparent) {
        destination = self->GraphicControlExtension()->TransparentColorIndex();
    } else {
        const int count = local->Count() > 0 ? local->Count() : global ? global->Count() : 0;
        if (count < 1 || count > 255) {
            return;
        }
    }
    const bool previousTransparent = previous->Transparent();
    const int previousIndex =
        previousTransparent ? previous->GraphicControlExtension()->TransparentColorIndex() : -1;
    TGIFColorMap* myMap = self->ActiveColorMap();
    TGIFColorMap* theirMap = previous->ActiveColorMap();
    const bool sameMap = myMap == theirMap;
    // Allocates the new transparent index on first use.
    auto allocate = [&]() {
        if (local->Count() > 0) {
            return local->Add(FallbackTransparentColor);
        }
        const int shared = sharedIndex();
        return shared >= 0 ? shared : global->Add(FallbackTransparentColor);
    };
    const TRect common = intersection(mine, theirs);
    bool allocated = false;
    for (int sy = common.Top; sy < common.Bottom; ++sy) {
        std::uint8_t* row =
            self->Data() + static_cast<std::size_t>(sy - self->Top()) * self->Width();
        const std::uint8_t* theirRow =
            previous->Data() + static_cast<std::size_t>(sy - previous->Top()) * previous->Width();
        for (int sx = common.Left; sx < common.Right; ++sx) {
            std::uint8_t& pixel = row[sx - self->Left()];
            const std::uint8_t q = theirRow[sx - previous->Left()];
            if ((transparent && pixel == destination) ||
                (previousTransparent && q == previousIndex)) {
                continue;
            }
            const bool same =
                (sameMap && pixel == q) || myMap->Data()[pixel] == theirMap->Data()[q];
            if (!same) {
                continue;
            }
            if (destination < 0) {
                destination = allocate();
                allocated = true;
            }
            pixel = static_cast<std::uint8_t>(destination);
        }
    }
    if (allocated) {
        TGIFGraphicControlExtension* gce = self->GraphicControlExtension();
        if (!gce) {
            gce = new TGIFGraphicControlExtension(self);
        }
        gce->StoreTransparentColorIndex(static_cast<std::uint8_t>(destination));
        gce->SetTransparent(true);
    }
    self->ReleaseBitmap();
    self->ReleaseMask();
}

// The bytes that a box of pixels (rows of `width`) takes coded as the image
// writes it, with its colour table where the frame has its own.
std::int64_t codedSize(const std::uint8_t* pixels, int width, const TRect& box, int colors,
                       bool localTable, bool interlace, TGIFCompression compression) {
    const int bw = box.Right - box.Left;
    const int bh = box.Bottom - box.Top;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bw) * bh);
    int highest = 0;
    for (int y = 0; y < bh; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(box.Top + y) * width + box.Left;
        std::memcpy(data.data() + static_cast<std::size_t>(y) * bw, row,
                    static_cast<std::size_t>(bw));
        highest = std::max<int>(highest, *std::max_element(row, row + bw));
    }
    const int bits = std::max(BitsForColors(colors), BitsForColors(highest + 1));
    TMemoryStream out;
    if (compression == gcSmallest) {
        gifdetail::CompressSmallest(out, bits, bw, bh, interlace, data.data(), 256, {}, true);
    } else {
        TLZWEncoder encoder;
        encoder.Compress(out, bits, bw, bh, interlace, data.data(), 256);
    }
    return out.Size() + (localTable ? 3 * (std::int64_t(1) << std::clamp(bits, 1, 8)) : 0);
}

// What a frame was before Merge, so that the merge can be taken back.
struct FrameBeforeMerge {
    explicit FrameBeforeMerge(TGIFFrame* f)
        : Pixels(f->Data(), f->Data() + (f->Data() ? f->DataSize() : 0)),
          Transparent(f->Transparent()), HadControl(f->GraphicControlExtension() != nullptr),
          Index(HadControl ? f->GraphicControlExtension()->TransparentColorIndex() : 0),
          LocalCount(f->ColorMap()->Count()),
          GlobalCount(f->Image() ? f->Image()->GlobalColorMap()->Count() : 0),
          Colors(f->ActiveColorMap()->Count()) {}
    bool Changed(const TGIFFrame* f) const {
        return std::memcmp(Pixels.data(), f->Data(), Pixels.size()) != 0;
    }
    void Restore(TGIFFrame* f) const {
        std::memcpy(f->Data(), Pixels.data(), Pixels.size());
        if (!Transparent) {
            TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
            if (HadControl) {
                gce->SetTransparent(false);
                gce->StoreTransparentColorIndex(Index);
            } else {
                deleteExtension(f, gce);
            }
        }
        // The colour added for the transparent pixels goes again.
        while (f->ColorMap()->Count() > LocalCount) {
            f->ColorMap()->Delete(f->ColorMap()->Count() - 1);
        }
        if (TGIFImage* image = f->Image()) {
            while (image->GlobalColorMap()->Count() > GlobalCount) {
                image->GlobalColorMap()->Delete(image->GlobalColorMap()->Count() - 1);
            }
        }
        f->ReleaseBitmap();
        f->ReleaseMask();
    }
    std::vector<std::uint8_t> Pixels;
    bool Transparent;
    bool HadControl;
    std::uint8_t Index;
    int LocalCount;
    int GlobalCount;
    int Colors;
};

// After Merge has made the pixels the previous frame shows already
// transparent, keeps whichever way to write the frame codes smaller: so
// merged (and then cropped to what is left, where the frame may be
// cropped), or as it was, cropped where it may be to the box of what
// changes (what lies outside shows the same pixels).
void keepSmallestMerge(TGIFFrame* f, const FrameBeforeMerge& before, bool mayCrop,
                       TGIFCompression compression) {
    const int w = f->Width();
    const int h = f->Height();
    const TRect whole{0, 0, w, h};
    const std::uint8_t t = f->GraphicControlExtension()->TransparentColorIndex();
    TRect box{w, h, 0, 0};
    const std::uint8_t* p = f->Data();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = p + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            if (row[x] != t) {
                box.Left = std::min(box.Left, x);
                box.Right = std::max(box.Right, x + 1);
                box.Top = std::min(box.Top, y);
                box.Bottom = y + 1;
            }
        }
    }
    if (box.Left >= box.Right) {
        // Nothing changes: where it may, the crop takes the frame down to a
        // pixel or away; elsewhere it stays whole either way.
        if (mayCrop) {
            return;
        }
        box = whole;
    }
    const bool local = f->ColorMap()->Count() > 0;
    const bool interlace = f->Interlaced();
    const std::int64_t merged = codedSize(p, w, mayCrop ? box : whole, f->ActiveColorMap()->Count(),
                                          local, interlace, compression);
    // Where the frame may be cropped, the box of its own pixels stands for
    // the whole: the same pixels less those that change nothing.
    const TRect kept = mayCrop ? box : whole;
    const std::int64_t asItWas =
        codedSize(before.Pixels.data(), w, kept, before.Colors, local, interlace, compression);
    // A global table that Merge made wider costs every frame on it a bit
    // per code: that is not won back here.
    const TGIFImage* image = f->Image();
    const bool widenedGlobal = image && BitsForColors(image->GlobalColorMap()->Count()) >
                                            BitsForColors(before.GlobalCount);
    if (!widenedGlobal && merged <= asItWas) {
        return;
    }
    before.Restore(f);
    cropPixels(f, kept);
}

// The transparent indices of the frames on the global table, each with the
// first frame that has it, for Optimize's merge pass: it answers Merge's
// search over all frames without walking them for every frame.
class SharedTransparency {
public:
    explicit SharedTransparency(TGIFImageList& frames) {
        FFirst.fill(INT_MAX);
        for (int i = 0; i < frames.Count(); ++i) {
            note(frames[i], i);
        }
    }
    void note(const TGIFFrame* frame, int position) {
        if (frame->Transparent() && frame->ColorMap()->Count() == 0) {
            int& first = FFirst[frame->GraphicControlExtension()->TransparentColorIndex()];
            first = std::min(first, position);
        }
    }
    // The index of the first frame (other than `self`, which is not
    // transparent yet) whose index none of self's pixels uses.
    int find(const TGIFFrame* self) const {
        int best = -1;
        int bestPosition = INT_MAX;
        for (int t = 0; t < 256; ++t) {
            if (FFirst[static_cast<std::size_t>(t)] < bestPosition &&
                !containsIndex(self, static_cast<std::uint8_t>(t))) {
                best = t;
                bestPosition = FFirst[static_cast<std::size_t>(t)];
            }
        }
        return best;
    }

private:
    std::array<int, 256> FFirst{};
};

// Visits the frames from the last to the first; `visit`(frame, index, frames
// there are now) says whether the frame stays. Each frame is taken off the
// end of the list while it is visited and the kept ones go back at the end,
// so that freeing frames anywhere costs no more than the walk.
template <class Visit> void sweepFramesBackwards(TGIFImageList& frames, Visit visit) {
    std::vector<TGIFFrame*> kept;
    struct Restore {
        TGIFImageList& frames;
        std::vector<TGIFFrame*>& kept;
        ~Restore() {
            for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
                frames.List().Add(*it);
            }
        }
    } restore{frames, kept};
    for (int i = frames.Count() - 1; i >= 0; --i) {
        TGIFFrame* f = frames[i];
        if (visit(f, i, i + 1 + static_cast<int>(kept.size()))) {
            frames.List().Delete(i);
            kept.push_back(f);
        } else {
            frames.Delete(i);
        }
    }
}

} // namespace

void TGIFFrame::Merge(TGIFFrame* previous) {
    mergeInto(this, previous, [this]() {
        if (FImage) {
            for (int i = 0; i < FImage->Images()->Count(); ++i) {
                TGIFFrame* other = FImage->Images()->FrameAt(i);
                // Another frame's transparent index is taken only when none
                // of this frame's own pixels uses it.
                if (other != this && other->Transparent() && other->ColorMap()->Count() == 0 &&
                    !containsIndex(this,
                                   other->GraphicControlExtension()->TransparentColorIndex())) {
                    return int(other->GraphicControlExtension()->TransparentColorIndex());
                }
            }
        }
        return -1;
    });
}

// ---------------------------------------------------------------- optimize

void TGIFImage::Optimize(TGIFOptimizeOptions options, TColorReduction, TDitherMode, int) {
    if (Empty()) {
        return;
    }
    SuspendDraw();
    struct Resume {
        TGIFImage* image;
        ~Resume() { image->ResumeDraw(); }
    } resume{this};
    StopDraw();
    ReportProgress(this, psStarting, 0, false, TRect{}, sProgressOptimizing);
    const auto has = [options](TGIFOptimizeOption o) {
        return (options & OptimizeOptionBit(o)) != 0;
    };
    const std::int64_t total = 8 * std::int64_t(FImages->Count());
    std::int64_t counter = 0;
    auto report = [&] {
        const auto percent = static_cast<std::uint8_t>(
            std::min<std::int64_t>(100, (counter * 200 + total) / (2 * total)));
        ReportProgress(this, psRunning, percent, false, TRect{}, sProgressOptimizing);
    };
    try {
        TGIFImageList& frames = *FImages;
        if (has(ooColorMap)) {
            if (GlobalColorMap()->Count() > 0) {
                GlobalColorMap()->Optimize();
            }
            for (int i = 0; i < frames.Count(); ++i) {
                ++counter;
                if (frames[i]->ColorMap()->Count() > 0) {
                    frames[i]->ColorMap()->Optimize();
                    report();
                }
            }
        }
        if (has(ooCleanup)) {
            for (int i = 0; i < frames.Count(); ++i) {
                ++counter;
                TGIFFrame* f = frames[i];
                if (f->Transparent() &&
                    !containsIndex(f, f->GraphicControlExtension()->TransparentColorIndex())) {
                    f->GraphicControlExtension()->SetTransparent(false);
                    report();
                }
            }
            // A frame's disposal is dropped only where the next frame, opaque,
            // covers it whole and does not restore what was under it: then
            // what frame i leaves is never seen.
            for (int i = 0; i + 1 < frames.Count(); ++i) {
                ++counter;
                TGIFFrame* f = frames[i];
                TGIFFrame* next = frames[i + 1];
                TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
                if (!gce || (gce->Disposal() != dmBackground && gce->Disposal() != dmPrevious) ||
                    next->Transparent() || next->Empty() ||
                    !intersects(screenRect(f), screenRect(next))) {
                    continue;
                }
                report();
                const TGIFGraphicControlExtension* nextGce = next->GraphicControlExtension();
                if (sameRect(intersection(screenRect(f), screenRect(next)), screenRect(f)) &&
                    !(nextGce && nextGce->Disposal() == dmPrevious)) {
                    gce->SetDisposal(dmNone);
                }
            }
        } else {
            counter += 2 * std::int64_t(frames.Count());
        }
        if (has(ooMerge)) {
            // The frame each one is merged with: the nearest before it that does not
            // restore what was under it (or frame 0), found for all in one pass.
            std::vector<int> previousOf(static_cast<std::size_t>(frames.Count()), 0);
            for (int b = 2; b < frames.Count(); ++b) {
                const TGIFGraphicControlExtension* gce = frames[b - 1]->GraphicControlExtension();
                previousOf[static_cast<std::size_t>(b)] =
                    gce && gce->Disposal() == dmPrevious
                        ? previousOf[static_cast<std::size_t>(b - 1)]
                        : b - 1;
            }
            SharedTransparency shared(frames);
            // Whether a frame may be cropped here: not where what it leaves
            // is cleared whole, which with a replay includes whichever
            // frame ends up last once empty frames go.
            int lastPicture = frames.Count() - 1;
            while (lastPicture > 0 && frames[lastPicture]->Empty()) {
                --lastPicture;
            }
            const bool wraps = frames.Count() > 1 && playsMoreThanOnce(frames);
            for (int b = frames.Count() - 1; b >= 1; --b) {
                ++counter;
                TGIFFrame* f = frames[b];
                const FrameBeforeMerge before(f);
                mergeInto(f, frames[previousOf[static_cast<std::size_t>(b)]],
                          [&shared, f] { return shared.find(f); });
                if (!f->Empty() && before.Changed(f)) {
                    const bool mayCrop =
                        has(ooCrop) && !clearsItsArea(f, wraps && b >= lastPicture);
                    keepSmallestMerge(f, before, mayCrop, FCompression);
                }
                shared.note(f, b);
                report();
            }
        } else {
            counter += frames.Count();
        }
        counter += frames.Count();
        if (has(ooCleanup)) {
            sweepFramesBackwards(frames, [](TGIFFrame* f, int, int) {
                dropCleanupExtensions(f);
                return !(f->Empty() && f->Extensions()->Count() == 0);
            });
            report();
        }
        if (has(ooCrop)) {
            const int last = frames.Count() - 1;
            const bool wraps = last > 0 && playsMoreThanOnce(frames);
            sweepFramesBackwards(frames, [&](TGIFFrame* f, int i, int count) {
                ++counter;
                if (f->Empty() || !f->Transparent() || clearsItsArea(f, i == last && wraps)) {
                    return true;
                }
                const std::uint16_t delay = f->GraphicControlExtension()->Delay();
                auto loops = loopBlocksOf(f);
                cropToOpaque(f, count);
                if (!f->Empty()) {
                    report();
                    return true;
                }
                if (i > 0 && frames[i - 1]->Transparent()) {
                    TGIFGraphicControlExtension* prev = frames[i - 1]->GraphicControlExtension();
                    prev->SetDelay(static_cast<std::uint16_t>(prev->Delay() + delay));
                }
                // The picture goes; its loop blocks stay in their place, in a
                // frame of blocks only.
                for (const auto& loop : loops) {
                    (new TGIFAppExtNSLoop(f))->Assign(loop.get());
                }
                report();
                return !loops.empty();
            });
        } else {
            counter += frames.Count();
        }
        counter += frames.Count();
        if (has(ooCleanup)) {
            const bool single = frames.Count() == 1;
            sweepFramesBackwards(frames, [single](TGIFFrame* f, int, int) {
                if (TGIFGraphicControlExtension* gce = f->GraphicControlExtension()) {
                    if ((gce->Delay() == 0 || single) && !gce->Transparent() && !gce->UserInput() &&
                        (gce->Disposal() == dmNone || gce->Disposal() == dmNoDisposal || single)) {
                        deleteExtension(f, gce);
                    }
                }
                return !(f->Empty() && f->Extensions()->Count() == 0);
            });
            report();
        }
    } catch (...) {
        ReportProgress(this, psEnding, 0, false, TRect{}, sProgressOptimizing);
        throw;
    }
    ReportProgress(this, psEnding, 100, false, TRect{}, sProgressOptimizing);
    NotifyChange(this);
}

void TGIFImage::ExtendTablesToPixels() {
    for (int i = 0; i < FImages->Count(); ++i) {
        TGIFFrame* f = FImages->FrameAt(i);
        if (f->Empty()) {
            continue;
        }
        const std::uint8_t* p = f->Data();
        const int highest = *std::max_element(p, p + f->DataSize());
        TGIFColorMap* map = f->ColorMap()->Count() > 0 ? f->ColorMap() : GlobalColorMap();
        while (map->Count() <= highest) {
            map->Add(clBlack);
        }
    }
}

// With OptimizeWhenStreamed set, storing changes the image in memory and not just the bytes
// written. The separate tables are not merged here, as that is done only by OptimizeColorMap.
void TGIFImage::WriteStoredData(TStream& stream) {
    if (OptimizeWhenStreamed) {
        Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
    }
    SaveToStream(stream);
}
