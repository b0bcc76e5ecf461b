// pictor-tool: info, render, convert and bench over the viewer's registry and
// codecs. Failures print the viewer's message text and exit 1; usage errors exit 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "base/rtl/Exceptions.h"
#include "tools/pictor-tool/Codecs.h"
#include "tools/pictor-tool/Commands.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pictor-tool info FILE\n"
                 "       pictor-tool render FILE OUT\n"
                 "       pictor-tool convert IN OUT\n"
                 "       pictor-tool bench FILE [--repeat N]\n");
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    if (cmd == "info" && argc == 3) {
        InfoCommand(argv[2]);
    } else if (cmd == "render" && argc == 4) {
        RenderCommand(argv[2], argv[3]);
    } else if (cmd == "convert" && argc == 4) {
        ConvertCommand(argv[2], argv[3]);
    } else if (cmd == "bench" && (argc == 3 || argc == 5)) {
        int repeat = 10;
        if (argc == 5) {
            if (std::strcmp(argv[3], "--repeat") != 0)
                return usage();
            char* end = nullptr;
            long n = std::strtol(argv[4], &end, 10);
            if (!end || *end || n < 1 || n > 100000)
                return usage();
            repeat = static_cast<int>(n);
        }
        BenchCommand(argv[2], repeat);
    } else {
        return usage();
    }
    return 0;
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
