// Compression: the bitmap (as a 24-bit copy) becomes the image's JPEG bytes;
// saving writes the stored bytes unchanged.
#include <algorithm>

#include "base/rtl/Streams.h"
#include "codecs/jpeg/JpegPrivate.h"
#include "graphics/Bitmap.h"

namespace {

void writeAllRows(TJPEGCodecContext& context, TBitmap& copy) {
    jpeg_compress_struct* c = &context.c;
    TransferRowBatches(copy, c->image_height, 16, c->next_scanline,
                       [&context, c](JSAMPARRAY source, JDIMENSION count) {
                           JDIMENSION written = 0;
                           context.Run([c, source, count, &written] {
                               written = jpeg_write_scanlines(c, source, count);
                           });
                           return written; // 0 cannot happen with a stream destination
                       });
}

} // namespace

void TJPEGImage::Compress() {
    // Loaded but not yet decoded: the picture is the bytes' one, so it is
    // decoded first rather than replaced by nothing.
    if (!FBitmap && FImage->FData && FImage->FData->Size() > 0)
        ObtainBitmap();
    try {
        TJPEGCodecContext context;
        context.CreateCompress();
        context.InstallProgress(this);
        // Bytes shared with other images are never touched.
        if (FImage->FData)
            ReplaceImageData();
        FImage->FData = std::make_unique<TMemoryStream>();
        context.AttachDestination(*FImage->FData);
        if (!FBitmap || FBitmap->Width() == 0 || FBitmap->Height() == 0)
            return;

        jpeg_compress_struct* c = &context.c;
        c->image_width = static_cast<JDIMENSION>(FBitmap->Width());
        c->image_height = static_cast<JDIMENSION>(FBitmap->Height());
        FImage->FWidth = FBitmap->Width();
        FImage->FHeight = FBitmap->Height();
        c->input_components = 3;
        c->in_color_space = JCS_EXT_BGR;

        TBitmap copy;
        copy.Assign(FBitmap.get());
        copy.SetPixelFormat(pf24bit);

        const int quality = FQuality;
        context.Run([c, quality] {
            jpeg_set_defaults(c);
            // The library's default transform is the slow integer one.
            c->dct_method = JDCT_FLOAT;
            jpeg_set_quality(c, quality, TRUE);
        });
        if (FGrayScale) {
            FImage->FGrayscale = true;
            context.Run([c] { jpeg_set_colorspace(c, JCS_GRAYSCALE); });
        }
        if (FProgressiveEncoding)
            context.Run([c] { jpeg_simple_progression(c); });

        const TRect none{0, 0, 0, 0};
        ReportProgress(this, psStarting, 0, false, none, std::string());
        try {
            context.Run([c] { jpeg_start_compress(c, TRUE); });
            writeAllRows(context, copy);
            context.Run([c] { jpeg_finish_compress(c); });
        } catch (...) {
            ReportProgress(this, psEnding, 0, false, none, std::string());
            throw;
        }
        ReportProgress(this, psEnding, 100, false, none, std::string());
    } catch (const EAbort&) {
        // Cancelled: the partial bytes go, so the next save compresses anew.
        ReplaceImageData();
    }
}

void TJPEGImage::JPEGNeeded() {
    if (!FImage->FData)
        Compress();
}

void TJPEGImage::SaveToStream(TStream& stream) {
    JPEGNeeded();
    TMemoryStream* data = FImage->FData.get();
    if (data != nullptr && data->Size() > 0)
        stream.WriteBuffer(data->Memory(), static_cast<std::size_t>(data->Size()));
}
