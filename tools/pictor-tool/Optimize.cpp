// optimize: a GIF through TGIFImage::Optimize with the chosen cleanup steps,
// then saved.
#include <map>
#include <string>
#include <vector>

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
    image.Optimize(options, rmNone, dmNearest, 8);
    image.SaveToFile(args[1]);
    return true;
}
