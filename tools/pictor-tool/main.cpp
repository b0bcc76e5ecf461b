// pictor-tool: info, render, convert and bench over the viewer's registry and
// codecs. Failures print the viewer's message text and exit 1; usage errors exit 2.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "base/rtl/Exceptions.h"
#include "tools/pictor-tool/Codecs.h"
#include "tools/pictor-tool/Commands.h"
#include "tools/pictor-tool/Thumbnail.h"

namespace {

// One row per command: its name, its usage line, and a handler that takes the
// arguments after the name and returns false on a usage error.
struct Command {
    const char* name;
    const char* usage;
    bool (*run)(const std::vector<std::string>& args);
};

bool runInfo(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return false;
    InfoCommand(args[0]);
    return true;
}

bool runRender(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return false;
    RenderCommand(args[0], args[1]);
    return true;
}

bool runConvert(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return false;
    ConvertCommand(args[0], args[1]);
    return true;
}

bool runBench(const std::vector<std::string>& args) {
    int repeat = 10;
    if (args.size() == 3) {
        if (args[1] != "--repeat")
            return false;
        char* end = nullptr;
        long n = std::strtol(args[2].c_str(), &end, 10);
        if (!end || *end || n < 1 || n > 100000)
            return false;
        repeat = static_cast<int>(n);
    } else if (args.size() != 1) {
        return false;
    }
    BenchCommand(args[0], repeat);
    return true;
}

const Command kCommands[] = {
    {"info", "info FILE", runInfo},
    {"render", "render FILE OUT", runRender},
    {"convert", "convert IN OUT", runConvert},
    {"bench", "bench FILE [--repeat N]", runBench},
    {"frames", "frames FILE.gif OUTDIR", RunFramesCommand},
    {"optimize", "optimize IN.gif OUT.gif [--crop --merge --cleanup --colormap]",
     RunOptimizeCommand},
    {"thumbnail", "thumbnail [-s SIZE] IN [OUT.png]", RunThumbnailCommand},
};

void printUsage(FILE* to) {
    const char* lead = "usage: pictor-tool ";
    for (const Command& c : kCommands) {
        std::fprintf(to, "%s%s\n", lead, c.usage);
        lead = "       pictor-tool ";
    }
}

int usage() {
    printUsage(stderr);
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        printUsage(stdout);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(args) ? 0 : usage();
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    StartCodecs();
    int code = 1;
    try {
        code = run(argc, argv);
    } catch (const EAbort&) {
        code = 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", ExceptionDisplayText(e).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    EndCodecs();
    return code;
}
