// Reads the font configuration (fontconfig's files and font caches) on a
// worker thread while the toolkit connects to the display, so that the first
// font a form resolves does not wait for it.
#pragma once

#include <thread>

class FontConfigurationWarmUp {
public:
    // Starts reading.
    FontConfigurationWarmUp();
    // Waits until the configuration is read.
    ~FontConfigurationWarmUp();
    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

private:
    std::thread FThread;
};
