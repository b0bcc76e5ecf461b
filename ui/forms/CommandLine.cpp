// The command line the programs read through ParamCount and ParamStr.
#include "ui/forms/CommandLine.h"

#include <filesystem>
#include <system_error>

CommandLine& ProgramCommandLine() {
    static CommandLine c;
    return c;
}

std::string ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return p.string();
    const CommandLine& c = ProgramCommandLine();
    return c.params.empty() ? std::string("pictor") : c.params.front();
}

int ParamCount() {
    const CommandLine& c = ProgramCommandLine();
    return c.params.empty() ? 0 : static_cast<int>(c.params.size()) - 1;
}

std::string ParamStr(int index) {
    const CommandLine& c = ProgramCommandLine();
    if (index == 0)
        return ExecutablePath();
    if (index < 0 || static_cast<size_t>(index) >= c.params.size())
        return {};
    return c.params[static_cast<size_t>(index)];
}

void SetCommandLine(std::vector<std::string> args) {
    ProgramCommandLine().params = std::move(args);
}
