// optimize: a GIF through TGIFImage::Optimize with the chosen cleanup steps,
// then saved.
#include <map>
#include <string>
#include <vector>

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
    image.Optimize(options, rmNone, dmNearest, 8);
    image.SaveToFile(files[1]);
    return true;
}
