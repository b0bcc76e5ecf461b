// Pictor's program entry: the codecs register in the order JPEG, GIF, PNG,
// the main window runs until it is closed, then the codecs leave in reverse.
#include "apps/pictor/PictorUnit.h"
#include "apps/pictor/PicturePreload.h"
#include "apps/pictor/StartupTiming.h"
#include "base/gdi/Bitmaps.h"
#include "codecs/Codecs.h"
#include "ui/forms/Forms.h"

int main(int argc, char** argv) {
    StartupTiming timing;
    // The viewer writes and shows every pixel of its picture at once.
    SetPixelMemoryPrefault(true);
    StartCodecs();
    timing.Mark("registry ready");
    {
        // The file is read while the toolkit starts; the window takes it.
        PicturePreload preload(PreloadCandidate(argc, argv));
        SetPicturePreload(&preload);
        Application->Initialize(argc, argv);
        Application->SetMainFormOnTaskBar(true);
        Application->CreateForm(Form1);
        SetPicturePreload(nullptr);
    }
    timing.Mark("file loaded");
    if (timing.Enabled()) {
        SetPresentedHook([&timing](TControl* control) {
            if (control != Form1->Image1)
                return;
            timing.Mark("first paint presented");
            SetPresentedHook(nullptr);
        });
    }
    Application->Run();
    // The window and its picture go before the classes that made the picture.
    Application->Finalize();
    Form1 = nullptr;
    EndCodecs();
    return 0;
}
