// thumbnail [-s SIZE] IN [OUT.png]: the desktop's thumbnailer command line.
#pragma once

#include <string>
#include <vector>

// The command-table handler: false on a usage error.
bool RunThumbnailCommand(const std::vector<std::string>& args);
