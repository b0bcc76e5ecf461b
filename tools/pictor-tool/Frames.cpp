// frames: plays one pass of a GIF's animation on a manual clock and writes
// the composed picture after every frame step, with the step's frame index,
// delay and disposal, so that scripts can check animation without a display.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/gdi/TimerService.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "codecs/gifimg/GIFImg.h"
#include "graphics/Graphics.h"
#include "tools/pictor-tool/Commands.h"

void FramesCommand(const std::string& file, const std::string& outDir) {
    std::unique_ptr<TGraphic> graphic(NewGraphicForFile(file));
    auto* image = dynamic_cast<TGIFImage*>(graphic.get());
    if (!image)
        throw EInvalidGraphic(Format("%s は GIF 画像ではありません", {file}));
    image->LoadFromFile(file);
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (made)
        throw EFCreateError(
            Format("フォルダー %s を作成できません。 %s ",
                   {std::filesystem::absolute(outDir).string(), SysErrorMessage(made.value())}));

    ManualTimerService clock;
    ScopedTimerService installed(clock);
    // As the viewer draws it: transparency off, so the background colour
    // fills what no frame covers; the frames themselves keep theirs.
    image->SetTransparent(false);
    image->SetAnimate(true);
    std::unique_ptr<TCustomGIFRenderer> renderer = image->NewRenderer();
    auto* player = dynamic_cast<TGIFRenderer*>(renderer.get());

    const TRect screen = Rect(0, 0, image->Width(), image->Height());
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(screen.Right, screen.Bottom);
    std::string lines;
    // Steps until the pass ends: playback wraps to frame 0 or halts.
    for (int step = 0;; ++step) {
        renderer->Draw(target.Canvas(), screen);
        if (!renderer->Frame())
            break;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03d.bmp", step);
        target.SaveToFile(outDir + name);
        lines += std::to_string(renderer->FrameIndex()) + " " +
                 std::to_string(player->FrameDelay()) + " " +
                 std::to_string(static_cast<int>(player->Disposal())) + "\n";
        if (!clock.FireNext() || renderer->LoopCount() > 0)
            break;
    }
    TFileStream steps(outDir + "/frames.txt", fmCreate);
    steps.WriteBuffer(lines.data(), lines.size());
}

bool RunFramesCommand(const std::vector<std::string>& args) {
    ExpectArguments("frames", args, {"FILE.gif", "OUTDIR"});
    FramesCommand(args[0], args[1]);
    return true;
}
