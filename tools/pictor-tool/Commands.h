// The tool's commands; each raises on failure.
#pragma once

#include <string>
#include <vector>

void InfoCommand(const std::string& file);
void RenderCommand(const std::string& file, const std::string& out);
void ConvertCommand(const std::string& in, const std::string& out);
void BenchCommand(const std::string& file, int repeat);
// One pass of a GIF's animation as frame-NNN.bmp files and frames.txt in `outDir`.
void FramesCommand(const std::string& file, const std::string& outDir);
// The command-table handler of frames: false on a usage error.
bool RunFramesCommand(const std::vector<std::string>& args);
// optimize IN.gif OUT.gif [--crop --merge --cleanup --colormap]; false on a usage error.
bool RunOptimizeCommand(const std::vector<std::string>& args);

// A new empty graphic of the class registered for the extension of `file`;
// EInvalidGraphic with the registry's message when there is none.
class TGraphic* NewGraphicForFile(const std::string& file);
