// Reading the viewer's file on a worker thread during start-up.
#include "apps/pictor/PicturePreload.h"

#include <filesystem>
#include <system_error>

#include "base/gdi/DeviceCaps.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Picture.h"

PicturePreload::PicturePreload(std::string fileName) : FFileName(std::move(fileName)) {
    // Only a regular file reads the same twice: a pipe or a device read here
    // would leave nothing for the window should it have to load again.
    std::error_code error;
    if (FFileName.empty() || !std::filesystem::is_regular_file(FFileName, error))
        return;
    // A JPEG decompresses at its first draw; a 24-bit one on a true-colour
    // screen decodes here the same, without the palette work of low-colour
    // displays, so the first paint only copies it.
    FDecodeJpeg = ScreenBitsPerPixel() > 8;
    try {
        FThread = std::thread([this] {
            try {
                auto picture = std::make_unique<TPicture>();
                picture->LoadFromFile(FFileName);
                if (auto* jpeg = dynamic_cast<TJPEGImage*>(picture->Graphic());
                    jpeg && FDecodeJpeg && jpeg->PixelFormat() == jf24Bit)
                    jpeg->DIBNeeded();
                FPicture = std::move(picture);
            } catch (...) {
                // The window's own load meets the same failure and shows it.
            }
        });
    } catch (const std::system_error&) {
        // No thread: the window loads the file itself.
    }
}

PicturePreload::~PicturePreload() {
    wait();
}

void PicturePreload::wait() {
    if (FThread.joinable())
        FThread.join();
}

std::unique_ptr<TPicture> PicturePreload::Take(const std::string& fileName) {
    wait();
    std::unique_ptr<TPicture> picture = std::move(FPicture);
    if (fileName != FFileName)
        picture.reset();
    return picture;
}

std::string PreloadCandidate(int argc, char** argv) {
    if (argc < 2 || !argv[1] || argv[1][0] == '\0' || argv[1][0] == '-')
        return {};
    return argv[1];
}

namespace {
PicturePreload* currentPreload = nullptr;
} // namespace

void SetPicturePreload(PicturePreload* preload) {
    currentPreload = preload;
}

std::unique_ptr<TPicture> TakePreloadedPicture(const std::string& fileName) {
    return currentPreload ? currentPreload->Take(fileName) : nullptr;
}
