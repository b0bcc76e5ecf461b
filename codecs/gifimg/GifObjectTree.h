// The backbone of a GIF image in memory: items and their owning lists, the
// list of frames, the header with the global colour table, and the trailer.
#pragma once

#include <memory>
#include <string>

#include "base/rtl/Lists.h"
#include "base/rtl/Persistent.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifColorMap.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Colors.h"

class TGIFItem : public TPersistent {
    RTL_DECLARE_CLASS(TGIFItem)
public:
    explicit TGIFItem(TGIFImage* image = nullptr) : FImage(image) {}
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;
    virtual TGIFVersion Version() const { return gv87a; }
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    TGIFImage* Image() const { return FImage; }
    void ReportWarning(TGIFSeverity severity, const std::string& msg);

protected:
    TGIFImage* FImage;
};

// An owning list of items; items join and leave it themselves.
class TGIFList : public TPersistent {
    RTL_DECLARE_CLASS(TGIFList)
public:
    explicit TGIFList(TGIFImage* image) : FImage(image) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    int Add(TGIFItem* item);
    // An item joining on its creation, so not in the list yet: appended
    // without the search Add makes.
    int Append(TGIFItem* item) { return FItems.Add(item); }
    void Insert(int index, TGIFItem* item) { FItems.Insert(index, item); }
    void Exchange(int a, int b) { FItems.Exchange(a, b); }
    void Move(int cur, int dest) { FItems.Move(cur, dest); }
    int IndexOf(const TGIFItem* item) const { return FItems.IndexOf(item); }
    TGIFItem* First() const { return static_cast<TGIFItem*>(FItems.First()); }
    TGIFItem* Last() const { return static_cast<TGIFItem*>(FItems.Last()); }
    // Unlinks and frees the item.
    void Delete(int index);
    void Clear();
    // Only unlinks.
    void Remove(TGIFItem* item);
    int Count() const { return FItems.Count(); }
    TList& List() { return FItems; }
    TGIFItem* ItemAt(int index) const { return static_cast<TGIFItem*>(FItems.Get(index)); }
    virtual void ReportWarning(TGIFSeverity severity, const std::string& msg);
    virtual TGIFImage* Image() const { return FImage; }
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromStream(TStream& stream) = 0;

protected:
    TList FItems;
    TGIFImage* FImage;

private:
    // The item Delete has unlinked and is freeing: its own Remove has nothing to do.
    TGIFItem* FUnlinked = nullptr;
};

class TGIFImageList : public TGIFList {
    RTL_DECLARE_CLASS(TGIFImageList)
public:
    using TGIFList::TGIFList;
    TGIFFrame* FrameAt(int index) const;
    TGIFFrame* operator[](int index) const { return FrameAt(index); }
    // The block loop, right after the header.
    void LoadFromStream(TStream& stream) override;
    // Every frame in order, with a progress report after each.
    void SaveToStream(TStream& stream) override;
};

class TGIFHeader : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFHeader)
public:
    explicit TGIFHeader(TGIFImage* image);
    ~TGIFHeader() override;
    void Assign(TPersistent* source) override;
    TGIFVersion Version() const override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Prepare();
    void Clear();
    int Width() const { return FLogicalScreenDescriptor.ScreenWidth; }
    void SetWidth(int value) {
        FLogicalScreenDescriptor.ScreenWidth = static_cast<std::uint16_t>(value);
    }
    int Height() const { return FLogicalScreenDescriptor.ScreenHeight; }
    void SetHeight(int value) {
        FLogicalScreenDescriptor.ScreenHeight = static_cast<std::uint16_t>(value);
    }
    std::uint8_t BackgroundColorIndex() const {
        return FLogicalScreenDescriptor.BackgroundColorIndex;
    }
    void SetBackgroundColorIndex(std::uint8_t value);
    TColor BackgroundColor();
    void SetBackgroundColor(TColor color);
    std::uint8_t AspectRatio() const { return FLogicalScreenDescriptor.AspectRatio; }
    void SetAspectRatio(std::uint8_t value) { FLogicalScreenDescriptor.AspectRatio = value; }
    TGIFColorMap* ColorMap() const { return FColorMap.get(); }
    int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
    int ColorResolution() const { return BitsPerPixel() - 1; }
    const TLogicalScreenDescriptor& LogicalScreenDescriptor() const {
        return FLogicalScreenDescriptor;
    }

private:
    TLogicalScreenDescriptor FLogicalScreenDescriptor{};
    std::unique_ptr<TGIFGlobalColorMap> FColorMap;
};

class TGIFTrailer : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFTrailer)
public:
    using TGIFItem::TGIFItem;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
};
