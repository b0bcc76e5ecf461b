// The image object: the shared data holder, loading (header only), sizes at
// every scale, the options, assignment, stored data, clipboard, registration.
#include <cstring>

#include "base/gdi/gdi.h"
#include "base/rtl/Streams.h"
#include "codecs/jpeg/JConsts.h"
#include "codecs/jpeg/JpegPrivate.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

// Copied by the constructor, so a change here reaches only images created afterwards.
TJPEGOptionDefaults JPEGOptionDefaults;

RTL_IMPLEMENT_CLASS(TJPEGImage, TGraphic)

void TSharedImage::DropReference() {
    // The holder deletes itself with its last reference, so a caller must not use its pointer
    // after dropping its own.
    if (--FRefCount == 0) {
        ReleaseResources();
        delete this;
    }
}

TJPEGData::TJPEGData() = default;
TJPEGData::~TJPEGData() = default;

TJPEGImage::TJPEGImage() {
    // Comes first so that FImage is never null afterwards; the other methods use it without a
    // check.
    ReplaceImageData();
    const TJPEGOptionDefaults& o = JPEGOptionDefaults;
    FQuality = o.CompressionQuality;
    FGrayScale = o.Grayscale;
    FPerformance = o.Performance;
    FPixelFormat = o.PixelFormat;
    FProgressiveDisplay = o.ProgressiveDisplay;
    FProgressiveEncoding = o.ProgressiveEncoding;
    FScale = o.Scale;
    FSmoothing = o.Smoothing;
}

TJPEGImage::~TJPEGImage() {
    deleteTempPalette();
    FBitmap.reset();
    // Other images that share the bytes keep them; only the last reference frees the holder.
    FImage->DropReference();
}

// Const because Palette() fills this cache from a const method. The handle is cleared after
// deletion, so a repeated call does nothing.
void TJPEGImage::deleteTempPalette() const {
    if (FTempPal != nullptr) {
        DeleteObject(FTempPal);
        FTempPal = nullptr;
    }
}

// Detaches this image from bytes it may share: the others keep the old holder, and this one starts
// with a fresh one. The new holder is built first, so a failed allocation leaves the old one in
// place. The cached scaled size belonged to the old bytes and is marked stale.
void TJPEGImage::ReplaceImageData() {
    auto* fresh = new TJPEGData();
    fresh->AddReference();
    if (FImage != nullptr)
        FImage->DropReference();
    FImage = fresh;
    FNeedRecalc = true;
}

void TJPEGImage::ReplaceBitmap() {
    FBitmap = std::make_unique<TBitmap>();
}

// Only a bitmap that can be decoded again goes: a bitmap-only image would
// otherwise lose its picture to an option change.
void TJPEGImage::DiscardBitmap() {
    if (FImage->FData)
        FBitmap.reset();
}

void TJPEGImage::ReadJPEGStream(std::int64_t count, TStream& stream) {
    ReplaceImageData();
    FBitmap.reset();
    auto data = std::make_unique<TMemoryStream>();
    if (count > 0) {
        // The bytes are read into a local stream and stored only when complete, so a short read
        // leaves the image without data instead of with a part of it.
        data->SetSize(count);
        stream.ReadBuffer(data->Memory(), static_cast<std::size_t>(count));
    }
    FImage->FData = std::move(data);
    // Only the header is parsed here. It supplies the full size, the grey flag and the progressive
    // flag, so these can be answered without decoding; the pixels wait for ObtainBitmap.
    if (count > 0) {
        TJPEGCodecContext context;
        context.CreateDecompress();
        context.AttachSource(static_cast<const std::uint8_t*>(FImage->FData->Memory()),
                             static_cast<std::size_t>(count));
        jpeg_decompress_struct* d = &context.d;
        bool multipleScans = false;
        context.Run([d, &multipleScans] {
            jpeg_read_header(d, TRUE);
            multipleScans = jpeg_has_multiple_scans(d) != 0;
        });
        FImage->FWidth = static_cast<int>(d->image_width);
        FImage->FHeight = static_cast<int>(d->image_height);
        // Taken from the file's own colour space, not from the output space, which the options can
        // change.
        FImage->FGrayscale = d->jpeg_color_space == JCS_GRAYSCALE;
        FProgressiveEncoding = multipleScans;
    }
    SetPaletteModified(true);
    NotifyChange(this);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    const std::int64_t remaining = stream.Size() - stream.Position();
    ReadJPEGStream(remaining > 0 ? remaining : 0, stream);
}

void TJPEGImage::ReadStoredData(TStream& stream) {
    std::uint8_t bytes[4];
    stream.ReadBuffer(bytes, sizeof bytes);
    // The count is stored low byte first: 0x10 0x27 0 0 is 16 + 39 * 256 = 10000. Widening before
    // the shift keeps a high top byte from turning the count negative.
    const std::int64_t count = std::int64_t(bytes[0]) | (std::int64_t(bytes[1]) << 8) |
                               (std::int64_t(bytes[2]) << 16) | (std::int64_t(bytes[3]) << 24);
    // A count beyond the stream would fail its read anyway; fail before
    // taking the memory for it.
    if (count > stream.Size() - stream.Position())
        throw EReadError(rtlmsg::ReadError);
    ReadJPEGStream(count, stream);
}

void TJPEGImage::WriteStoredData(TStream& stream) {
    TMemoryStream* data = FImage->FData.get();
    const std::uint32_t count = data != nullptr ? static_cast<std::uint32_t>(data->Size()) : 0;
    // The same low-byte-first layout that ReadStoredData expects, built by shifts so that the
    // machine's byte order does not matter: 10000 becomes 0x10 0x27 0 0.
    const std::uint8_t bytes[4] = {std::uint8_t(count), std::uint8_t(count >> 8),
                                   std::uint8_t(count >> 16), std::uint8_t(count >> 24)};
    stream.WriteBuffer(bytes, sizeof bytes);
    if (count > 0)
        stream.WriteBuffer(data->Memory(), count);
}

// Fills the cache behind Width and Height at reduced scales. If the header cannot be read, the
// sizes stay 0 and FNeedRecalc stays set, so the next query tries again.
void TJPEGImage::ComputeScaledSize() const {
    FScaledWidth = 0;
    FScaledHeight = 0;
    TMemoryStream* data = FImage->FData.get();
    // No bytes: nothing to scale (the library would only report empty input).
    if (data == nullptr || data->Size() == 0) {
        FNeedRecalc = false;
        return;
    }
    TJPEGCodecContext context;
    PrepareDecompressor(*this, context, false);
    jpeg_decompress_struct* d = &context.d;
    bool multipleScans = false;
    context.Run([d, &multipleScans] {
        // Gives the scaled size without decoding pixels. The library rounds up, so 1001 pixels at
        // 1/8 become 126.
        jpeg_calc_output_dimensions(d);
        multipleScans = jpeg_has_multiple_scans(d) != 0;
    });
    FScaledWidth = static_cast<int>(d->output_width);
    FScaledHeight = static_cast<int>(d->output_height);
    FProgressiveEncoding = multipleScans;
    FNeedRecalc = false;
}

// A decoded bitmap answers first, since it already has the scaled size. At full scale the header's
// width is enough; other scales use the cache.
int TJPEGImage::Width() const {
    if (FBitmap)
        return FBitmap->Width();
    if (FScale == jsFullSize)
        return FImage->FWidth;
    if (FNeedRecalc)
        ComputeScaledSize();
    return FScaledWidth;
}

int TJPEGImage::Height() const {
    if (FBitmap)
        return FBitmap->Height();
    if (FScale == jsFullSize)
        return FImage->FHeight;
    // One computation fills both sizes, so asking for the width and then the height parses the
    // header once.
    if (FNeedRecalc)
        ComputeScaledSize();
    return FScaledHeight;
}

void TJPEGImage::SetWidth(int) {
    throw EInvalidGraphicOperation(jconsts::sChangeJPGSize);
}
void TJPEGImage::SetHeight(int) {
    throw EInvalidGraphicOperation(jconsts::sChangeJPGSize);
}

// Answers without decoding: stored data counts as a picture, and the bitmap is asked only when
// there is none.
bool TJPEGImage::Empty() const {
    if (FImage->FData)
        return false;
    return !(FBitmap && !FBitmap->Empty());
}

bool TJPEGImage::Equals(TGraphic* graphic) {
    auto* other = dynamic_cast<TJPEGImage*>(graphic);
    if (other == nullptr)
        return false;
    // Contents are compared by the base class only when both sides have bytes. Otherwise the
    // images are equal only if they share one holder; pixels are not compared.
    if (FImage->FData && other->FImage->FData)
        return TGraphic::Equals(graphic);
    return FImage == other->FImage;
}

void TJPEGImage::Assign(TPersistent* source) {
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(source)) {
        // Without this return the image would replace its own bitmap with an empty one before
        // copying from it.
        if (jpeg == this)
            return;
        // The bytes are shared, while a decoded bitmap is copied. Options such as scale and
        // quality stay this image's own, so the scaled size must be computed again.
        jpeg->FImage->AddReference();
        FImage->DropReference();
        FImage = jpeg->FImage;
        FNeedRecalc = true;
        if (jpeg->FBitmap) {
            ReplaceBitmap();
            FBitmap->Assign(jpeg->FBitmap.get());
        } else {
            FBitmap.reset();
        }
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // The old bytes no longer describe the picture. The fresh holder has none, which makes the
        // next save compress the bitmap.
        ReplaceImageData();
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        FBitmap = std::move(copy);
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (TBitmap* decoded = ObtainBitmap()) {
            bitmap->Assign(decoded);
        } else {
            // With no picture to give, the destination is emptied rather than left with its old
            // content.
            TBitmap empty;
            bitmap->Assign(&empty);
        }
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) {
    auto bitmap = std::make_unique<TBitmap>();
    // Loaded before anything is replaced, so a failure here leaves the image as it was.
    bitmap->LoadFromClipboardFormat(format, data, palette);
    ReplaceImageData();
    FBitmap = std::move(bitmap);
}

void TJPEGImage::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    if (TBitmap* decoded = ObtainBitmap()) {
        decoded->SaveToClipboardFormat(format, data, palette);
    } else {
        TBitmap empty;
        empty.SaveToClipboardFormat(format, data, palette);
    }
}

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange value) {
    // Held to 1..100: 0 becomes 1 and 150 becomes 100. Bytes already stored are kept, so the value
    // counts from the next compression on.
    FQuality = value < 1 ? 1 : (value > 100 ? 100 : value);
}

bool TJPEGImage::Grayscale() const {
    return FGrayScale || FImage->FGrayscale;
}

// The setters below share this pattern: an unchanged value returns early to spare a new decode,
// and a changed one drops the bitmap so that the next use decodes with the new option.
void TJPEGImage::SetGrayscale(bool value) {
    if (FGrayScale == value)
        return;
    DiscardBitmap();
    FGrayScale = value;
    SetPaletteModified(true);
    NotifyChange(this);
}

void TJPEGImage::SetPerformance(TJPEGPerformance value) {
    if (FPerformance == value)
        return;
    DiscardBitmap();
    FPerformance = value;
    SetPaletteModified(true);
    NotifyChange(this);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) {
    if (FPixelFormat == value)
        return;
    DiscardBitmap();
    FPixelFormat = value;
    SetPaletteModified(true);
    NotifyChange(this);
}

void TJPEGImage::SetScale(TJPEGScale value) {
    if (FScale == value)
        return;
    DiscardBitmap();
    FScale = value;
    // The cached size was computed for the previous scale.
    FNeedRecalc = true;
    NotifyChange(this);
}

void TJPEGImage::SetSmoothing(bool value) {
    if (FSmoothing == value)
        return;
    DiscardBitmap();
    FSmoothing = value;
    NotifyChange(this);
}

int ScreenColorDepth() {
    HDC screen = GetDC(nullptr);
    // Depth is bits per pixel times planes, so a display with 4 planes of 1 bit counts as 4.
    const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return depth;
}

void ChooseDefaultPixelFormat() {
    JPEGOptionDefaults.PixelFormat = ScreenColorDepth() <= 8 ? jf8Bit : jf24Bit;
}

void JpegImageInitialize() {
    // Sets the default before the class is registered, so images created through the registration
    // already use it.
    ChooseDefaultPixelFormat();
    TPicture::RegisterFileFormat("jpeg", jconsts::sJPEGImageFile, TJPEGImage::ClassInfo());
    TPicture::RegisterFileFormat("jpg", jconsts::sJPEGImageFile, TJPEGImage::ClassInfo());
}

void JpegImageFinalize() {
    TPicture::UnregisterGraphicClass(TJPEGImage::ClassInfo());
}
