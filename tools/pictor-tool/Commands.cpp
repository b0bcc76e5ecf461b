// info, render and convert: the same registry, picture and drawing the viewer uses.
#include "tools/pictor-tool/Commands.h"

#include <cstdio>
#include <memory>

#include "graphics/Graphics.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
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
                g->Height(), g->Transparent() ? "true" : "false");
    if (int frames = FrameCount(g))
        std::printf("frames=%d\n", frames);
}

void RenderCommand(const std::string& file, const std::string& out) {
    // Check the output's format first, so that a bad name fails before the work.
    { std::unique_ptr<TGraphic> check(NewGraphicForFile(out)); }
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

void ConvertCommand(const std::string& in, const std::string& out) {
    { std::unique_ptr<TGraphic> check(NewGraphicForFile(out)); }
    TPicture picture;
    picture.LoadFromFile(in);
    saveAs(*picture.Graphic(), out);
}
