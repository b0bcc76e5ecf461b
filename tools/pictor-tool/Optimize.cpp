// optimize: a GIF through TGIFImage::Optimize with the chosen cleanup steps,
// then saved; never larger than the input, whose bytes are kept instead.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/rtl/Streams.h"
#include "codecs/gifimg/GIFImg.h"
#include "tools/pictor-tool/Commands.h"

bool RunOptimizeCommand(const std::vector<std::string>& args) {
    static const std::map<std::string, TGIFOptimizeOption> flags = {{"--crop", ooCrop},
                                                                    {"--merge", ooMerge},
                                                                    {"--cleanup", ooCleanup},
                                                                    {"--colormap", ooColorMap}};
    if (args.size() < 2)
        return false;
    TGIFOptimizeOptions options = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        auto it = flags.find(args[i]);
        if (it == flags.end())
            return false;
        options |= OptimizeOptionBit(it->second);
    }
    // No option named: every step.
    if (options == 0)
        options = AllOptimizeOptions;
    TGIFImage image;
    image.LoadFromFile(args[0]);
    // Pixels beyond their colour table load and draw; the tables grow to
    // them so that the picture can be written again.
    image.ExtendTablesToPixels();
    image.Optimize(options, rmNone, dmNearest, 8);
    TMemoryStream optimized;
    image.SaveToStream(optimized);

    TFileStream input(args[0], fmOpenRead | fmShareDenyWrite);
    const std::int64_t inputSize = input.Size();
    if (optimized.Size() <= inputSize) {
        optimized.SaveToFile(args[1]);
        return true;
    }
    std::printf(
        "最適化した GIF (%lld バイト) は元のファイル (%lld バイト) より大きいため、元のファイルの"
        "バイトをそのまま書き出しました\n",
        static_cast<long long>(optimized.Size()), static_cast<long long>(inputSize));
    std::error_code error;
    if (std::filesystem::equivalent(args[0], args[1], error))
        return true;
    TFileStream output(args[1], fmCreate);
    if (inputSize > 0)
        output.CopyFrom(input, inputSize);
    return true;
}
