// Decoding into the bitmap: the library's decompression parameters from the
// options, the 8-, 24- and 32-bit outputs, colour maps and palettes,
// progressive display, progress reports, drawing.
#include <algorithm>
#include <vector>

#include "base/gdi/gdi.h"
#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Streams.h"
#include "codecs/jpeg/JpegPrivate.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"

namespace {

using RowFinisher = void (*)(std::uint8_t* row, unsigned width);

// Each row is changed in place, four bytes per pixel, so it must belong to a 32-bit bitmap: 100
// pixels cover 400 bytes.
void convertCMYKRow(std::uint8_t* row, unsigned width) {
    for (unsigned x = 0; x < width; ++x, row += 4)
        ConvertCMYKPixel(row);
}

// What the bitmap rows need: the pixel format, the bytes the library writes
// per pixel, and what is done to each row after the library wrote it.
struct OutputLayout {
    TPixelFormat format;
    int componentsWritten;
    RowFinisher finish;
};

// Must run after PrepareDecompressor, which settles out_color_space. The 8-bit case is tested
// first because quantized output is one index per pixel whatever the file's colours, so it needs
// no CMYK step even for a CMYK file.
OutputLayout chooseLayout(const TJPEGImage& image, const jpeg_decompress_struct& d) {
    if (image.PixelFormat() == jf8Bit || d.out_color_space == JCS_GRAYSCALE)
        return {pf8bit, 1, nullptr};
    if (d.out_color_space == JCS_CMYK || d.out_color_space == JCS_YCCK)
        return {pf32bit, 4, convertCMYKRow};
    // Everything else is taken as three bytes per pixel. decodeInto compares this with the
    // library's own component count before any row is written.
    return {pf24bit, 3, nullptr};
}

// Reads every remaining row of the current output pass into the bitmap.
void readAllRows(TJPEGCodecContext& context, TBitmap& bitmap, const OutputLayout& layout) {
    jpeg_decompress_struct* d = &context.d;
    TransferRowBatches(bitmap, d->output_height, d->rec_outbuf_height, d->output_scanline,
                       [&context, &layout, d](JSAMPARRAY target, JDIMENSION count) {
                           JDIMENSION delivered = 0;
                           context.Run([d, target, count, &delivered] {
                               delivered = jpeg_read_scanlines(d, target, count);
                           });
                           if (layout.finish != nullptr)
                               for (JDIMENSION i = 0; i < delivered; ++i)
                                   layout.finish(target[i], d->output_width);
                           return delivered; // 0 cannot happen with a memory source
                       });
}

void giveColorMapPalette(TBitmap& bitmap, const jpeg_decompress_struct& d) {
    bitmap.SetPalette(ColorMapToPalette(d));
}

} // namespace

// Turns the library's colour map into a GDI palette with the same indices. The count is held to
// 0..256 because the storage has room for 256 entries. The caller owns the new handle.
HPALETTE ColorMapToPalette(const jpeg_decompress_struct& d) {
    const int count = std::max(0, std::min(d.actual_number_of_colors, 256));
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256);
    auto* pal = reinterpret_cast<LOGPALETTE*>(storage.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = static_cast<WORD>(count);
    const bool gray = d.out_color_components == 1;
    for (int i = 0; i < count; ++i) {
        PALETTEENTRY& e = pal->palPalEntry[i];
        // A grey map has one row, used for all three colours. A colour map follows the blue-first
        // output order set in PrepareDecompressor: rows holding 10, 20, 30 give blue 10, green 20,
        // red 30.
        if (gray) {
            e.peRed = e.peGreen = e.peBlue = d.colormap[0][i];
        } else {
            e.peRed = d.colormap[2][i];
            e.peGreen = d.colormap[1][i];
            e.peBlue = d.colormap[0][i];
        }
        e.peFlags = 0;
    }
    return CreatePalette(pal);
}

// The reverse of ColorMapToPalette. It has to run before jpeg_start_decompress, which reads the
// map when it sets up quantizing. A palette that yields no entries returns false and leaves the
// decompressor unchanged.
bool PaletteToColorMap(HPALETTE palette, TJPEGCodecContext& context) {
    PALETTEENTRY entries[256];
    const UINT count = GetPaletteEntries(palette, 0, 256, entries);
    if (count == 0)
        return false;
    jpeg_decompress_struct* d = &context.d;
    JSAMPARRAY map = nullptr;
    context.Run([d, count, &map] {
        // The map lives in the library's image pool and is released with it, so nothing here frees
        // it.
        map = (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, count, 3);
    });
    for (UINT i = 0; i < count; ++i) {
        map[2][i] = entries[i].peRed;
        map[1][i] = entries[i].peGreen;
        map[0][i] = entries[i].peBlue;
    }
    d->colormap = map;
    d->actual_number_of_colors = static_cast<int>(count);
    return true;
}

// Gives the bitmap a handle of its own, so that deleting FTempPal later does not take the bitmap's
// palette away.
HPALETTE CopyPalette(HPALETTE palette) {
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256);
    auto* pal = reinterpret_cast<LOGPALETTE*>(storage.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = static_cast<WORD>(GetPaletteEntries(palette, 0, 256, pal->palPalEntry));
    return CreatePalette(pal);
}

// Shared by decodeInto and ComputeScaledSize, so a size reported beforehand agrees with the
// decoded one. The size query passes false for withProgress, so asking for a width sends no
// progress events.
void PrepareDecompressor(const TJPEGImage& image, TJPEGCodecContext& context, bool withProgress) {
    context.CreateDecompress();
    if (withProgress)
        context.InstallProgress(const_cast<TJPEGImage*>(&image));
    TMemoryStream* data = image.FImage->FData.get();
    context.AttachSource(data != nullptr ? static_cast<const std::uint8_t*>(data->Memory())
                                         : nullptr,
                         data != nullptr ? static_cast<std::size_t>(data->Size()) : 0);
    jpeg_decompress_struct* d = &context.d;
    bool multipleScans = false;
    // Reading the header also fills in the library's default parameters, so every option has to be
    // set after this call or it would be overwritten.
    context.Run([d, &multipleScans] {
        jpeg_read_header(d, TRUE);
        multipleScans = jpeg_has_multiple_scans(d) != 0;
    });

    // The library's default transform is the slow integer one.
    d->dct_method = JDCT_FLOAT;
    // Three-component output in the bitmap's own byte order.
    if (d->out_color_space == JCS_RGB)
        d->out_color_space = JCS_EXT_BGR;
    d->scale_num = 1;
    // FScale is used as a power of two: a value of 3 gives 1/8, so an image 1000 pixels wide comes
    // out 125 wide.
    d->scale_denom = 1u << image.FScale;
    d->do_block_smoothing = image.FSmoothing ? TRUE : FALSE;
    if (image.FGrayScale)
        d->out_color_space = JCS_GRAYSCALE;
    // Grey output is quantized too, because it goes into an 8-bit bitmap whose palette is built
    // from the library's colour map.
    if (image.FPixelFormat == jf8Bit || d->out_color_space == JCS_GRAYSCALE) {
        d->quantize_colors = TRUE;
        d->desired_number_of_colors = 236;
    }
    if (image.FPerformance == jpBestSpeed) {
        d->dct_method = JDCT_IFAST;
        d->two_pass_quantize = FALSE;
        d->dither_mode = JDITHER_ORDERED;
    }
    // Kept before the progressive settings below replace them; decodeInto puts them back for the
    // final pass.
    context.SavedDCTMethod = d->dct_method;
    context.SavedTwoPassQuantize = d->two_pass_quantize != 0;
    context.SavedDitherMode = d->dither_mode;
    // A file with one scan has nothing to refine, so it is decoded the plain way. Two-pass
    // quantizing must be announced before decompression starts if the final pass is to switch to
    // it.
    if (image.FProgressiveDisplay && multipleScans) {
        d->enable_2pass_quant = d->two_pass_quantize;
        d->dct_method = JDCT_IFAST;
        d->two_pass_quantize = FALSE;
        d->dither_mode = JDITHER_ORDERED;
        d->buffered_image = TRUE;
    }
}

// Returns null when there is neither a bitmap nor stored bytes. The bitmap stays owned by the
// image. Failures other than a cancel go on to the caller.
TBitmap* TJPEGImage::ObtainBitmap() {
    if (FBitmap || !FImage->FData)
        return FBitmap.get();
    // Stored first: a decode that fails leaves it, and is not tried again.
    ReplaceBitmap();
    try {
        decodeInto(*FBitmap);
    } catch (const EAbort&) {
        // A cancelled decode keeps what was decoded so far.
    }
    return FBitmap.get();
}

void TJPEGImage::decodeInto(TBitmap& bitmap) {
    bool mayReplacePalette = true;
    TJPEGCodecContext context;
    // Stands before the starting report, so a bad header raises without leaving a started progress
    // report unfinished.
    PrepareDecompressor(*this, context);
    jpeg_decompress_struct* d = &context.d;

    const OutputLayout layout = chooseLayout(*this, *d);
    bitmap.SetPixelFormat(layout.format);

    const TRect none{0, 0, 0, 0};
    ReportProgress(this, psStarting, 0, false, none, std::string());
    try {
        context.Run([d] { jpeg_calc_output_dimensions(d); });
        // Rows are sized for the format: the library must write exactly its
        // bytes per pixel (files of unusual component counts do not).
        if (d->output_components != layout.componentsWritten)
            context.Run([d] { ERREXIT(d, JERR_CONVERSION_NOTIMPL); });
        // Checked before the library reads the scans or the bitmap is sized.
        const unsigned bits = layout.format == pf8bit ? 8 : (layout.format == pf24bit ? 24 : 32);
        // A size that cannot be computed counts as the largest possible one, so it is not mistaken
        // for a small image.
        const auto bytes = AlignedImageBytes(d->output_width, d->output_height, bits);
        CheckPixelAllocation(bytes ? *bytes : UINT64_MAX);

        if (FTempPal != nullptr) {
            if (FPixelFormat == jf8Bit) {
                // The library maps only three-component output onto an imposed
                // colour map (grey and CMYK get its own), and the palette must
                // match the indices.
                if (d->out_color_components == 3 && PaletteToColorMap(FTempPal, context)) {
                    bitmap.SetPalette(CopyPalette(FTempPal));
                    mayReplacePalette = false;
                }
            } else {
                deleteTempPalette();
            }
        }
        // Parameters and an imposed colour map must be in place by now. In buffered mode the scans
        // are left for the loop below; otherwise a multi-scan file is read in here.
        context.Run([d] { jpeg_start_decompress(d); });
        bitmap.SetSize(static_cast<int>(d->output_width), static_cast<int>(d->output_height));

        if (d->buffered_image) {
            // Each turn shows the scan now being read over the whole bitmap, then
            // jpeg_finish_output reads on to the next scan or the end of the image. The end leads
            // to the final pass below.
            while (true) {
                int status = 0;
                context.Run([d, &status] { status = jpeg_consume_input(d); });
                if (status == JPEG_REACHED_EOI)
                    break;
                if (d->input_scan_number > kMaxScans)
                    context.Run([d] { ERREXIT(d, JERR_BAD_PROGRESSION); });
                context.Run([d] { jpeg_start_output(d, d->input_scan_number); });
                // The quick colour map is handed over before the first pass fills any rows, so
                // they show in the right colours. An imposed palette stays.
                if (context.progress.pub.completed_passes == 0 && d->colormap != nullptr &&
                    layout.format == pf8bit && mayReplacePalette) {
                    giveColorMapPalette(bitmap, *d);
                    SetPaletteModified(true);
                }
                readAllRows(context, bitmap, layout);
                context.Run([d] { jpeg_finish_output(d); });
            }
            d->dct_method = context.SavedDCTMethod;
            d->dither_mode = context.SavedDitherMode;
            // Clearing the map makes the library choose new colours from the full picture, so the
            // palette has to be given again below.
            if (context.SavedTwoPassQuantize) {
                d->two_pass_quantize = TRUE;
                d->colormap = nullptr;
            }
            context.Run([d] { jpeg_start_output(d, d->input_scan_number); });
        }
        if ((!d->buffered_image || context.SavedTwoPassQuantize) && d->colormap != nullptr &&
            mayReplacePalette) {
            giveColorMapPalette(bitmap, *d);
            SetPaletteModified(true);
        }
        readAllRows(context, bitmap, layout);
        // In buffered mode an output pass must be closed first, or jpeg_finish_decompress fails
        // with a bad-state error.
        if (d->buffered_image)
            context.Run([d] { jpeg_finish_output(d); });
        context.Run([d] { jpeg_finish_decompress(d); });
    } catch (...) {
        // Closes the progress report opened by psStarting, then passes the failure on;
        // ObtainBitmap decides whether it was only a cancel.
        ReportProgress(this, psEnding, 0, PaletteModified(), none, std::string());
        if (PaletteModified())
            NotifyChange(this);
        throw;
    }
    ReportProgress(this, psEnding, 100, PaletteModified(), none, std::string());
    if (PaletteModified())
        NotifyChange(this);
}

void TJPEGImage::DIBNeeded() {
    ObtainBitmap();
}

void TJPEGImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (TBitmap* bitmap = ObtainBitmap())
        canvas->StretchDraw(rect, bitmap);
}

// Answers without decoding. The handle stays owned by the image or its bitmap, so the caller must
// not delete it. On a palette screen a halftone palette is made once and kept in FTempPal.
HPALETTE TJPEGImage::Palette() const {
    if (FBitmap)
        return FBitmap->Palette();
    if (FTempPal != nullptr)
        return FTempPal;
    if (FPixelFormat == jf8Bit)
        return nullptr;
    if (ScreenColorDepth() <= 8) {
        HDC screen = GetDC(nullptr);
        FTempPal = CreateHalftonePalette(screen);
        ReleaseDC(nullptr, screen);
        return FTempPal;
    }
    return nullptr;
}

// Takes over the handle, which deleteTempPalette later deletes. Setting the same handle again
// returns early, since it would otherwise be deleted and then stored.
void TJPEGImage::SetPalette(HPALETTE value) {
    if (value == FTempPal)
        return;
    // Worked out before the bitmap goes, because its palette is compared. Stored bytes are
    // required, as the picture must be decoded again with the new palette.
    const bool discard = FBitmap && FImage->FData && value != FBitmap->Palette();
    if (discard)
        DiscardBitmap();
    deleteTempPalette();
    FTempPal = value;
    if (discard) {
        SetPaletteModified(true);
        NotifyChange(this);
    }
}
