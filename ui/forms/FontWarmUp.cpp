// The font configuration read off the user-interface thread.
#include "ui/forms/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontConfigurationWarmUp::FontConfigurationWarmUp() {
    // The toolkit's font database later finds fontconfig's current
    // configuration loaded; fontconfig loads it once, whichever thread asks.
    try {
        FThread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: the first font reads it as before.
    }
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() {
    if (FThread.joinable())
        FThread.join();
}
