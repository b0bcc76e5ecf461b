// info, render and convert: the same registry, picture and drawing the viewer uses.
#include "tools/pictor-tool/Commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "graphics/BitmapFile.h"
#include "graphics/Graphics.h"
#include "tools/pictor-tool/Codecs.h"

namespace {

std::string extensionOf(const std::string& file) {
    std::string ext = ExtractFileExt(file);
    return ext.empty() ? ext : ext.substr(1);
}

// Saves `bitmap` in the format of `out`'s extension (a bitmap saves itself).
void saveAs(TGraphic& source, const std::string& out) {
    std::unique_ptr<TGraphic> target(NewGraphicForFile(out));
    if (target->ClassType() == source.ClassType()) {
        source.SaveToFile(out);
        return;
    }
    target->Assign(&source);
    target->SaveToFile(out);
}

// `source` drawn on a 24-bit bitmap filled with `background`.
std::unique_ptr<TBitmap> drawnOn(TGraphic& source, TColor background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(source.Width(), source.Height());
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(background);
    canvas->FillRect(Rect(0, 0, source.Width(), source.Height()));
    canvas->Draw(0, 0, &source);
    return bitmap;
}

// The graphic as a bitmap: its own conversion where it has one, else drawn.
// A graphic that may be transparent is drawn on black and on white; what the two differ
// by is its alpha, so the bitmap carries it whatever the source format.
std::unique_ptr<TBitmap> bitmapOf(TGraphic& source) {
    auto bitmap = std::make_unique<TBitmap>();
    if (!source.Transparent() && !source.SupportsPartialTransparency()) {
        try {
            bitmap->Assign(&source);
            return bitmap;
        } catch (const EConvertError&) {
        }
        return drawnOn(source, clWhite);
    }
    std::unique_ptr<TBitmap> onBlack = drawnOn(source, clBlack);
    std::unique_ptr<TBitmap> onWhite = drawnOn(source, clWhite);
    bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(source.Width(), source.Height());
    bitmap->SetAlphaFormat(afDefined);
    for (int y = 0; y < source.Height(); ++y) {
        const auto* black = static_cast<const std::uint8_t*>(onBlack->ScanLine(y));
        const auto* white = static_cast<const std::uint8_t*>(onWhite->ScanLine(y));
        auto* out = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < source.Width(); ++x, black += 3, white += 3, out += 4) {
            const int alpha = 255 - (white[1] - black[1]);
            for (int c = 0; c < 3; ++c)
                out[c] = alpha <= 0 ? 0
                                    : static_cast<std::uint8_t>(
                                          std::min(255, (black[c] * 255 + alpha / 2) / alpha));
            out[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
        }
    }
    return bitmap;
}

// A BMP file that declares alpha, as a pf32bit bitmap of its colours and
// alpha as stored (a loaded bitmap holds them premultiplied); null otherwise.
std::unique_ptr<TBitmap> straightBitmapOfBmpFile(const std::string& file) {
    TMemoryStream stream;
    stream.LoadFromFile(file);
    const auto* data = static_cast<const std::uint8_t*>(stream.Memory());
    std::vector<std::uint8_t> bits;
    DibTarget target;
    decodeBmpFile(data, static_cast<std::size_t>(stream.Size()), [&](const DibTarget& t) {
        const auto bytes = AlignedImageBytes(static_cast<std::uint64_t>(t.width),
                                             static_cast<std::uint64_t>(t.height), t.bitCount);
        CheckPixelAllocation(bytes);
        bits.assign(static_cast<std::size_t>(*bytes), 0);
        target = t;
        return bits.data();
    });
    if (!target.alpha)
        return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(target.width, target.height);
    bitmap->SetAlphaFormat(afDefined);
    const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
    for (int y = 0; y < target.height; ++y)
        std::memcpy(bitmap->ScanLine(y),
                    bits.data() + static_cast<std::size_t>(target.height - 1 - y) * stride, stride);
    return bitmap;
}

// The source's colours and alpha as stored where the format keeps them
// exactly, else as bitmapOf draws them.
std::unique_ptr<TBitmap> straightBitmapOf(TGraphic& source, const std::string& file) {
    std::unique_ptr<TBitmap> bitmap;
    if (dynamic_cast<TBitmap*>(&source))
        bitmap = straightBitmapOfBmpFile(file);
    else
        bitmap = StraightBitmapOfPng(source);
    return bitmap ? std::move(bitmap) : bitmapOf(source);
}

// Straight colours into the premultiplied ones of an afDefined bitmap.
void premultiply(TBitmap& straight) {
    for (int y = 0; y < straight.Height(); ++y) {
        auto* p = static_cast<std::uint8_t*>(straight.ScanLine(y));
        for (int x = 0; x < straight.Width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
    }
}

// A BMP of straight colours and alpha, with the header that declares its alpha.
void saveStraightBmp(TBitmap& straight, const std::string& out) {
    DibTarget target;
    target.width = straight.Width();
    target.height = straight.Height();
    target.bitCount = 32;
    target.alpha = true;
    const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(target.height));
    for (int y = 0; y < target.height; ++y)
        std::memcpy(rows.data() + static_cast<std::size_t>(target.height - 1 - y) * stride,
                    straight.ScanLine(y), stride);
    TFileStream stream(out, fmCreate);
    writeBmpFile(stream, target, rows.data());
}

} // namespace

TGraphic* NewGraphicForFile(const std::string& file) {
    std::string ext = extensionOf(file);
    TGraphicClass cls = GetFileFormats().FindExt(ext);
    if (!cls)
        throw EInvalidGraphic(Format("拡張子 .%s の画像形式は処理できません", {ext}));
    return CreateGraphic(cls);
}

void InfoCommand(const std::string& file) {
    TPicture picture;
    picture.LoadFromFile(file);
    TGraphic* g = picture.Graphic();
    std::printf("class=%s\nwidth=%d\nheight=%d\ntransparent=%s\n", g->ClassName(), g->Width(),
                g->Height(), HoldsTransparency(g) ? "true" : "false");
    if (int frames = FrameCount(g); frames >= 0)
        std::printf("frames=%d\n", frames);
    if (auto* tiff = dynamic_cast<TWICImage*>(g))
        std::printf("pages=%d\n", tiff->PageCount());
}

void RenderCommand(const std::string& file, const std::string& out) {
    // Check the output's format first, so that a bad name fails before the work.
    std::unique_ptr<TGraphic> target(NewGraphicForFile(out));
    TPicture picture;
    picture.LoadFromFile(file);
    TGraphic* g = picture.Graphic();
    // As the viewer's image control does: transparency off, except where the
    // class keeps its own (metafiles and icons).
    if (!g->InheritsFrom(TMetafile::ClassInfo()) && !g->InheritsFrom(TIcon::ClassInfo()))
        g->SetTransparent(false);
    TBitmap canvasBitmap;
    canvasBitmap.SetPixelFormat(pf24bit);
    canvasBitmap.SetSize(g->Width(), g->Height());
    TCanvas* canvas = canvasBitmap.Canvas();
    canvas->Brush()->SetColor(clBtnFace);
    canvas->FillRect(Rect(0, 0, g->Width(), g->Height()));
    g->Draw(canvas, Rect(0, 0, g->Width(), g->Height()));
    saveAs(canvasBitmap, out);
}

namespace {

// A new empty graphic for `out`, which reduces to `palette` if it is a GIF.
std::unique_ptr<TGraphic> newTarget(const std::string& out, GifPalette palette) {
    std::unique_ptr<TGraphic> target(NewGraphicForFile(out));
    SetGifPalette(*target, palette);
    return target;
}

void convertFile(const std::string& in, const std::string& out, GifPalette palette) {
    std::unique_ptr<TGraphic> target = newTarget(out, palette);
    TPicture picture;
    picture.LoadFromFile(in);
    TGraphic* source = picture.Graphic();
    // The same format saves what was loaded, untouched by a copy.
    if (target->ClassType() == source->ClassType()) {
        PrepareForSaving(source);
        source->SaveToFile(out);
        return;
    }
    // A picture of no pixels (a GIF may declare one) has nothing another format could hold;
    // written, it would give a file that no reader loads.
    if (source->Width() <= 0 || source->Height() <= 0)
        throw EInvalidGraphicOperation(
            Format("画像に画素がないため .%s に書き出せません", {extensionOf(out)}));
    // Transparency into BMP and PNG goes as straight colours and alpha, into
    // GIF as the premultiplied bitmap a GIF takes its alpha from, whatever
    // kind of transparency the source has.
    const bool bmpTarget = dynamic_cast<TBitmap*>(target.get()) != nullptr;
    const bool pngTarget = target->ClassType() == GetFileFormats().FindExt("png");
    const bool gifTarget = target->ClassType() == GetFileFormats().FindExt("gif");
    if ((bmpTarget || pngTarget || gifTarget) &&
        (source->Transparent() || source->SupportsPartialTransparency())) {
        std::unique_ptr<TBitmap> straight = straightBitmapOf(*source, in);
        if (bmpTarget) {
            saveStraightBmp(*straight, out);
            return;
        }
        if (gifTarget)
            premultiply(*straight);
        target->Assign(straight.get());
        if (pngTarget)
            CopyBitmapAlpha(*straight, *target);
        target->SaveToFile(out);
        return;
    }
    try {
        target->Assign(source);
    } catch (const EConvertError&) {
        // The pair has no direct conversion: every class takes a bitmap.
        std::unique_ptr<TBitmap> bitmap = bitmapOf(*source);
        target = newTarget(out, palette);
        try {
            target->Assign(bitmap.get());
        } catch (const EConvertError&) {
            throw EInvalidGraphicOperation(
                Format("拡張子 .%s の画像形式は書き出しに対応していません", {extensionOf(out)}));
        }
        CopyBitmapAlpha(*bitmap, *target);
    }
    target->SaveToFile(out);
}

} // namespace

bool RunConvertCommand(const std::vector<std::string>& args) {
    GifPalette palette = GifPalette::Default;
    bool paletteNamed = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--palette") {
            if (i + 1 == args.size())
                throw UsageError("--palette needs default or best after it");
            const std::string& name = args[++i];
            if (name == "best")
                palette = GifPalette::Best;
            else if (name != "default")
                throw UsageError("--palette takes default or best, not '" + name + "'");
            paletteNamed = true;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            throw UsageError("convert: unknown option '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    ExpectArguments("convert", files, {"IN", "OUT"});
    // Only a GIF reduces colours: the option on any other output would mislead.
    if (paletteNamed && LowerCase(ExtractFileExt(files[1])) != ".gif")
        throw UsageError("convert: --palette is for a GIF, and OUT '" + files[1] + "' is not one");
    convertFile(files[0], files[1], palette);
    return true;
}
