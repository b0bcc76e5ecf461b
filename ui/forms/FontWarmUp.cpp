// The font configuration read off the user-interface thread.
#include "ui/forms/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

FontConfigurationWarmUp::FontConfigurationWarmUp() {
    // The toolkit's font database later finds fontconfig's current
    // configuration loaded; fontconfig loads it once, whichever thread asks.
    FThread = std::thread([] { FcInit(); });
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() {
    FThread.join();
}
