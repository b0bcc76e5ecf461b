// The tool's commands; each raises on failure.
#pragma once

#include <string>
#include <vector>

void InfoCommand(const std::string& file);
void RenderCommand(const std::string& file, const std::string& out);
void ConvertCommand(const std::string& in, const std::string& out);
void BenchCommand(const std::string& file, int repeat);
// optimize IN.gif OUT.gif [--crop --merge --cleanup --colormap]; false on a usage error.
bool runOptimize(const std::vector<std::string>& args);

// A new empty graphic of the class registered for the extension of `file`;
// EInvalidGraphic with the registry's message when there is none.
class TGraphic* NewGraphicForFile(const std::string& file);
