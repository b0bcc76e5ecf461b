// pictor-tool: info, render, convert, frames, optimize and bench over the
// viewer's registry and codecs. Failures print the viewer's message text and
// exit 1; usage errors say what was wrong, print the usage and exit 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "tools/pictor-tool/Codecs.h"
#include "tools/pictor-tool/Commands.h"
#include "tools/pictor-tool/Thumbnail.h"

#ifndef PICTOR_VERSION
#error "the build passes the project version as PICTOR_VERSION"
#endif

namespace {

// One row per command: its name, its usage line, what it does in a line, and
// a handler that takes the arguments after the name; it raises UsageError
// (or returns false) on a usage error.
struct Command {
    const char* name;
    const char* usage;
    const char* description;
    // False makes run print the usage and exit 2; a failure of the work itself travels as an
    // exception instead.
    bool (*run)(const std::vector<std::string>& args);
};

// One row per option: the option with its value, and what it does.
struct Option {
    const char* usage;
    const char* description;
};

constexpr int kDefaultRepeat = 10;
constexpr long kMaxRepeat = 100000;

bool runInfo(const std::vector<std::string>& args) {
    ExpectArguments("info", args, {"FILE"});
    InfoCommand(args[0]);
    return true;
}

bool runRender(const std::vector<std::string>& args) {
    ExpectArguments("render", args, {"FILE", "OUT"});
    RenderCommand(args[0], args[1]);
    return true;
}

int repeatCount(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !end || *end || errno == ERANGE || n < 1)
        throw UsageError("--repeat needs a positive whole number, not '" + text + "'");
    if (n > kMaxRepeat)
        throw UsageError("--repeat allows at most " + std::to_string(kMaxRepeat) + ", not " + text);
    return static_cast<int>(n);
}

bool runBench(const std::vector<std::string>& args) {
    int repeat = kDefaultRepeat;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--repeat") {
            if (i + 1 == args.size())
                throw UsageError("--repeat needs a positive whole number after it");
            repeat = repeatCount(args[++i]);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            throw UsageError("bench: unknown option '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    ExpectArguments("bench", files, {"FILE"});
    BenchCommand(files[0], repeat);
    return true;
}

// A command is one row here, and each of its options a row of kOptions;
// --help lists both, the usage the commands.
const Command kCommands[] = {
    {"info", "info FILE", "print the class, size, transparency and frames of an image", runInfo},
    {"render", "render FILE OUT",
     "draw FILE as the viewer's window does and save it in OUT's format", runRender},
    {"convert", "convert IN OUT [--palette default|best]",
     "save IN in OUT's format (PNG, GIF, JPEG, BMP), through a bitmap where needed",
     RunConvertCommand},
    {"bench", "bench FILE [--repeat N]",
     "time loading from memory and the first draw; median and minimum in ms", runBench},
    {"frames", "frames FILE.gif OUTDIR",
     "one pass of the animation as frame-NNN.bmp, and frames.txt lines 'frame delay-ms "
     "disposal' (each 1/100 s of a file's delay plays as 12 ms)",
     RunFramesCommand},
    {"optimize", "optimize IN.gif OUT.gif [--crop --merge --cleanup --colormap]",
     "optimise a GIF with the steps named (no option: all four) and save it as OUT.gif",
     RunOptimizeCommand},
    {"thumbnail", "thumbnail [-s SIZE] IN [OUT.png]",
     "a PNG thumbnail of IN at most SIZE pixels a side (default 128) in OUT.png, or in the "
     "shared thumbnail cache, whose path it prints",
     RunThumbnailCommand},
};

const Option kOptions[] = {
    {"--repeat N", "bench: load and draw N times (1 to 100000, default 10)"},
    {"--palette NAME", "convert: a GIF's palette, default (the octree's) or best (closer, slower)"},
    {"--crop", "optimize: cut the transparent borders off transparent frames"},
    {"--merge", "optimize: make pixels transparent where they repeat the frame before"},
    {"--cleanup", "optimize: drop unused transparency, comments, text and blocks of no effect"},
    {"--colormap", "optimize: sort every colour table by how often each colour is used"},
    {"--help, -h", "print this help on standard output"},
    {"-s SIZE", "thumbnail: the largest side in pixels (1 to 4096, default 128)"},
    {"--version", "print the version of pictor-tool"},
};

void printUsage(FILE* to) {
    const char* lead = "usage: pictor-tool ";
    for (const Command& c : kCommands) {
        std::fprintf(to, "%s%s\n", lead, c.usage);
        lead = "       pictor-tool ";
    }
    std::fprintf(to, "%s--help | --version\n", lead);
}

void printHelp() {
    printUsage(stdout);
    std::printf("\ncommands:\n");
    for (const Command& c : kCommands)
        std::printf("  %-10s %s\n", c.name, c.description);
    std::printf("\noptions:\n");
    for (const Option& o : kOptions)
        std::printf("  %-14s %s\n", o.usage, o.description);
    std::printf("\nFailures print the viewer's message on standard error and exit 1; usage "
                "errors exit 2.\n");
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "pictor-tool: %s\n", reason.c_str());
    printUsage(stderr);
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 2)
        return usageError("no command given");
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        printHelp();
        return 0;
    }
    if (name == "--version") {
        std::printf("pictor-tool %s\n", PICTOR_VERSION);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name != c.name)
            continue;
        try {
            return c.run(args) ? 0 : usageError(std::string("wrong arguments for ") + c.name);
        } catch (const UsageError& e) {
            return usageError(e.what());
        }
    }
    if (name.size() > 1 && name[0] == '-')
        return usageError("unknown option '" + name + "'");
    return usageError("unknown command '" + name + "'");
}

} // namespace

void ExpectArguments(const std::string& command, const std::vector<std::string>& args,
                     std::initializer_list<const char*> names) {
    if (args.size() < names.size())
        throw UsageError(command + ": " + names.begin()[args.size()] + " is missing");
    if (args.size() > names.size())
        throw UsageError(command + ": unexpected argument '" + args[names.size()] + "'");
}

int main(int argc, char** argv) {
    StartCodecs();
    int code = 1;
    try {
        code = run(argc, argv);
    } catch (const EAbort&) {
        code = 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", ExceptionDisplayText(e).c_str());
    } catch (const std::filesystem::filesystem_error& e) {
        // Worded as the other messages: the path, then the system's reason.
        std::fprintf(stderr, "%s: %s\n", e.path1().string().c_str(),
                     SysErrorMessage(e.code().value()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    EndCodecs();
    return code;
}
