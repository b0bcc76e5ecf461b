// The tool's commands; each raises on failure.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the tool cannot run; its text says what was wrong, in one
// line, and the usage follows it (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises UsageError unless `args` are exactly the arguments `names` names
// ("render: OUT is missing", "info: unexpected argument 'x'").
void ExpectArguments(const std::string& command, const std::vector<std::string>& args,
                     std::initializer_list<const char*> names);

void InfoCommand(const std::string& file);
void RenderCommand(const std::string& file, const std::string& out);
// convert IN OUT [--palette default|best]; raises UsageError.
bool RunConvertCommand(const std::vector<std::string>& args);
void BenchCommand(const std::string& file, int repeat);
// One pass of a GIF's animation as frame-NNN.bmp files and frames.txt in `outDir`.
void FramesCommand(const std::string& file, const std::string& outDir);
// The command-table handler of frames; raises UsageError.
bool RunFramesCommand(const std::vector<std::string>& args);
// optimize IN.gif OUT.gif [--crop --merge --cleanup --colormap]; raises UsageError.
bool RunOptimizeCommand(const std::vector<std::string>& args);

// A new empty graphic of the class registered for the extension of `file`;
// EInvalidGraphic with the registry's message when there is none.
class TGraphic* NewGraphicForFile(const std::string& file);
