// The file named on the command line, read (and a JPEG decoded) on a worker
// thread while the toolkit starts, for the main window to take when it is
// created. A load that fails is dropped: the window then loads the file
// itself, which reports the failure as it always does.
#pragma once

#include <memory>
#include <string>
#include <thread>

class TPicture;

class PicturePreload {
public:
    // Starts reading `fileName` when it names a regular file.
    explicit PicturePreload(std::string fileName);
    // Waits for the worker; a picture not taken is freed.
    ~PicturePreload();
    PicturePreload(const PicturePreload&) = delete;
    PicturePreload& operator=(const PicturePreload&) = delete;

    // Waits for the worker, then hands over the picture when it was read
    // from `fileName` without failure; null otherwise.
    std::unique_ptr<TPicture> Take(const std::string& fileName);

private:
    void wait();

    std::string FFileName;
    bool FDecodeJpeg = false;
    std::unique_ptr<TPicture> FPicture;
    std::thread FThread;
};

// The program argument that can be read before the toolkit takes its own
// options: argv[1] unless it is empty or an option; else empty.
std::string PreloadCandidate(int argc, char** argv);

// The preload the main window takes its picture from (not owned; null: none).
void SetPicturePreload(PicturePreload* preload);
// The preloaded picture of `fileName`, or null (see PicturePreload::Take).
std::unique_ptr<TPicture> TakePreloadedPicture(const std::string& fileName);
