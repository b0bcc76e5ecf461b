// optimize: a GIF through TGIFImage::Optimize with the chosen cleanup steps,
// then saved; never larger than the input, whose bytes are kept instead.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "codecs/gifimg/GIFImg.h"
#include "tools/pictor-tool/Commands.h"

bool RunOptimizeCommand(const std::vector<std::string>& args) {
    static const std::map<std::string, TGIFOptimizeOption> flags = {{"--crop", ooCrop},
                                                                    {"--merge", ooMerge},
                                                                    {"--cleanup", ooCleanup},
                                                                    {"--colormap", ooColorMap}};
    std::vector<std::string> files;
    TGIFOptimizeOptions options = 0;
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            auto it = flags.find(arg);
            if (it == flags.end())
                throw UsageError("optimize: unknown option '" + arg + "'");
            options |= OptimizeOptionBit(it->second);
        } else {
            files.push_back(arg);
        }
    }
    ExpectArguments("optimize", files, {"IN.gif", "OUT.gif"});
    // The output is always a GIF: any other name would mislead.
    if (LowerCase(ExtractFileExt(files[1])) != ".gif")
        throw UsageError("optimize writes a GIF: OUT must end in .gif, not '" + files[1] + "'");
    // No option named: every step.
    if (options == 0)
        options = AllOptimizeOptions;
    TGIFImage image;
    image.LoadFromFile(files[0]);
    // Pixels beyond their colour table load and draw; the tables grow to
    // them so that the picture can be written again.
    image.ExtendTablesToPixels();
    // Each frame is written, and Merge's choices judged, with the coder
    // that gives the fewest bytes.
    image.SetCompression(gcSmallest);
    image.Optimize(options, rmNone, dmNearest, 8);
    TMemoryStream optimized;
    image.SaveToStream(optimized);

    TFileStream input(files[0], fmOpenRead | fmShareDenyWrite);
    const std::int64_t inputSize = input.Size();
    if (optimized.Size() <= inputSize) {
        optimized.SaveToFile(files[1]);
        return true;
    }
    std::printf("optimize: the optimised GIF (%lld bytes) would be larger than the input "
                "(%lld bytes); the input's bytes are written unchanged\n",
                static_cast<long long>(optimized.Size()), static_cast<long long>(inputSize));
    std::error_code error;
    if (std::filesystem::equivalent(files[0], files[1], error))
        return true;
    TFileStream output(files[1], fmCreate);
    if (inputSize > 0)
        output.CopyFrom(input, inputSize);
    return true;
}
