// Resolution of system and palette-relative colours to plain RGB values.
#include "graphics/Colors.h"

#include "base/gdi/gdi.h"

TColor ColorToRGB(TColor color) {
    if (color < 0)
        return static_cast<TColor>(GetSysColor(color & 0xFF) & 0x00FFFFFF);
    return color;
}

TColor PaletteRGBToRGB(TColor color) {
    return ColorToRGB(color) & 0x00FFFFFF;
}
