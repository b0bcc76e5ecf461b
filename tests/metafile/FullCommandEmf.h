// A generated "full command" EMF: one record family per panel, for
// comparing the player panel by panel with a reference renderer.
#pragma once

#include <string>
#include <vector>

#include "MetafileBuilders.h"

struct FullCommandPanel {
    std::string name;
    int x, y; // its top left corner in the picture's pixels
};

constexpr int kFullCommandPanelSize = 120;
constexpr int kFullCommandColumns = 6;
constexpr int kFullCommandRows = 5;

// The file (720 x 600 pixels at 96 DPI) and where its panels lie.
Bytes FullCommandEmf(std::vector<FullCommandPanel>& panels);
