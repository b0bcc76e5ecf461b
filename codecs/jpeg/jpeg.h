// TJPEGImage: a JPEG file kept as its bytes, decoded into a bitmap on first
// need and compressed from a bitmap for saving, all through libjpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "base/rtl/Exceptions.h"
#include "graphics/Graphic.h"

class TBitmap;
class TMemoryStream;
class TJPEGCodecContext;
class TJPEGImage;

// libjpeg's fatal errors: "JPEG エラー #%d" with the library's message code.
RTL_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic)

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
// 1 to 100.
using TJPEGQualityRange = int;

// The initial options of every new image; later changes affect only images
// created afterwards.
struct TJPEGOptionDefaults {
    TJPEGQualityRange CompressionQuality = 90;
    bool Grayscale = false;
    TJPEGPerformance Performance = jpBestQuality;
    TJPEGPixelFormat PixelFormat = jf24Bit;
    bool ProgressiveDisplay = false;
    bool ProgressiveEncoding = false;
    TJPEGScale Scale = jsFullSize;
    bool Smoothing = true;
};
extern TJPEGOptionDefaults JPEGOptionDefaults;

// Data shared by reference count between image objects (one thread only).
class TSharedImage {
public:
    TSharedImage() = default;
    virtual ~TSharedImage() = default;
    TSharedImage(const TSharedImage&) = delete;
    TSharedImage& operator=(const TSharedImage&) = delete;

    void AddReference() { ++FRefCount; }
    // At 0: ReleaseResources, then the holder frees itself.
    void DropReference();
    int RefCount() const { return FRefCount; }

protected:
    virtual void ReleaseResources() = 0;
    int FRefCount = 0;
};

// The compressed image: the file's bytes exactly as read (null while the
// image holds only a bitmap) and the frame header's values.
class TJPEGData : public TSharedImage {
public:
    TJPEGData();
    ~TJPEGData() override;

    TMemoryStream* Data() const { return FData.get(); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Grayscale() const { return FGrayscale; }

protected:
    void ReleaseResources() override {}

private:
    friend class TJPEGImage;
    friend void PrepareDecompressor(const TJPEGImage& image, TJPEGCodecContext& context,
                                    bool withProgress);
    std::unique_ptr<TMemoryStream> FData;
    int FHeight = 0;
    int FWidth = 0;
    bool FGrayscale = false;
};

class TJPEGImage : public TGraphic {
    RTL_DECLARE_CLASS(TJPEGImage)
public:
    TJPEGImage();
    ~TJPEGImage() override;

    // From a TJPEGImage: share its data and copy its decoded bitmap; from a
    // TBitmap: hold a copy of it (compressed when saved). No change notification.
    void Assign(TPersistent* source) override;
    // To a TBitmap: the decoded image.
    void AssignTo(TPersistent* dest) override;

    // Decodes on first need, then stretches the bitmap into `rect`.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Equals(TGraphic* graphic) override;
    bool Empty() const override;
    // The bitmap's size once decoded; otherwise the size at the current Scale.
    int Width() const override;
    int Height() const override;
    // Always EInvalidGraphicOperation: a JPEG cannot be resized.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    HPALETTE Palette() const override;
    // Takes ownership; with jf8Bit the next decode maps onto its colours.
    void SetPalette(HPALETTE value) override;

    // Reads all remaining bytes; only the header is parsed.
    void LoadFromStream(TStream& stream) override;
    // Writes the stored bytes, compressing the bitmap first when there are none.
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;
    // A 32-bit little-endian byte count, then the bytes.
    void ReadStoredData(TStream& stream) override;
    void WriteStoredData(TStream& stream) override;

    // Replaces the stored bytes by a compression of the bitmap.
    void Compress();
    // Decodes now (when not yet decoded).
    void DIBNeeded();
    // Compresses when there are no stored bytes.
    void JPEGNeeded();
    // The decoded bitmap, decoding first; null when there is nothing to decode.
    TBitmap* Bitmap() { return ObtainBitmap(); }
    const TJPEGData& ImageData() const { return *FImage; }

    TJPEGQualityRange CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(TJPEGQualityRange value);
    bool Grayscale() const;
    void SetGrayscale(bool value);
    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TJPEGPixelFormat value);
    bool ProgressiveDisplay() const { return FProgressiveDisplay; }
    void SetProgressiveDisplay(bool value) { FProgressiveDisplay = value; }
    bool ProgressiveEncoding() const { return FProgressiveEncoding; }
    void SetProgressiveEncoding(bool value) { FProgressiveEncoding = value; }
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale value);
    bool Smoothing() const { return FSmoothing; }
    void SetSmoothing(bool value);

private:
    friend void PrepareDecompressor(const TJPEGImage& image, TJPEGCodecContext& context,
                                    bool withProgress);

    TBitmap* ObtainBitmap();
    void decodeInto(TBitmap& bitmap);
    void ReadJPEGStream(std::int64_t count, TStream& stream);
    void ReplaceImageData();
    void ReplaceBitmap();
    void DiscardBitmap();
    void ComputeScaledSize() const;
    void deleteTempPalette() const;

    TJPEGData* FImage = nullptr;
    std::unique_ptr<TBitmap> FBitmap;
    mutable int FScaledWidth = 0;
    mutable int FScaledHeight = 0;
    mutable HPALETTE FTempPal = nullptr;
    bool FSmoothing = true;
    bool FGrayScale = false;
    TJPEGPixelFormat FPixelFormat = jf24Bit;
    TJPEGQualityRange FQuality = 90;
    bool FProgressiveDisplay = false;
    mutable bool FProgressiveEncoding = false;
    TJPEGPerformance FPerformance = jpBestQuality;
    TJPEGScale FScale = jsFullSize;
    mutable bool FNeedRecalc = true;
};

// Start-up: the default pixel format from the screen's depth, then the rows
// "jpeg" and "jpg" of the file-format registry. The JPEG codec starts before
// the other codecs and ends after them.
void JpegImageInitialize();
void JpegImageFinalize();
// jf8Bit on a screen of 8 bits per pixel or fewer, jf24Bit otherwise.
void ChooseDefaultPixelFormat();
