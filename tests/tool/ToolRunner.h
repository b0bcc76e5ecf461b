// Runs pictor-tool as a script would and keeps its exit code and output.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

struct ToolResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the tool in `dir` with the C locale and the variables of `env`
// ("NAME=value ..."); `args` and `env` go to the shell as written, so they
// quote themselves.
inline ToolResult RunTool(const std::string& args, const std::filesystem::path& dir,
                          const std::string& env = {}) {
    const std::filesystem::path errFile = dir / "stderr.txt";
    const std::string cmd = "cd '" + dir.string() + "' && LC_ALL=C " + env + " '" PICTOR_TOOL "' " +
                            args + " 2>'" + errFile.string() + "'";
    ToolResult r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* e = std::fopen(errFile.c_str(), "rb");
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), e))
        r.err.append(buf.data(), n);
    std::fclose(e);
    return r;
}
