// Pictor's program entry: the codecs register in the order JPEG, GIF, PNG,
// the main window runs until it is closed, then the codecs leave in reverse.
#include "platform/forms/Forms.h"
#include "viewer/PictorUnit.h"

#if PICTOR_HAVE_JPEG
#include "jpeg/jpeg.h"
#endif
#if PICTOR_HAVE_GIF
#include "gifimg/GIFImg.h"
#endif
#if PICTOR_HAVE_PNG
#include "pngimage/pngimage.h"
#endif

int main(int argc, char** argv) {
#if PICTOR_HAVE_JPEG
    JpegImageInitialize();
#endif
#if PICTOR_HAVE_GIF
    GifImageInitialize();
#endif
#if PICTOR_HAVE_PNG
    PngImageInitialize();
#endif
    Application->Initialize(argc, argv);
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
    // The window and its picture go before the classes that made the picture.
    Application->Finalize();
    Form1 = nullptr;
#if PICTOR_HAVE_PNG
    PngImageFinalize();
#endif
#if PICTOR_HAVE_GIF
    GifImageFinalize();
#endif
#if PICTOR_HAVE_JPEG
    JpegImageFinalize();
#endif
    return 0;
}
