// Registers the codecs that are built (JPEG, then GIF, then PNG) and removes
// them in the reverse order.
#include "tools/pictor-tool/Codecs.h"

#include "graphics/Graphic.h"
#if PICTOR_HAVE_JPEGIMAGE
#include "jpeg/jpeg.h"
#endif
#if PICTOR_HAVE_GIFIMG
#include "gifimg/GIFImg.h"
#endif
#if PICTOR_HAVE_PNGIMAGE
#include "pngimage/pngimage.h"
#endif

void StartCodecs() {
#if PICTOR_HAVE_JPEGIMAGE
    JpegImageInitialize();
#endif
#if PICTOR_HAVE_GIFIMG
    GifImageInitialize();
#endif
#if PICTOR_HAVE_PNGIMAGE
    PngImageInitialize();
#endif
}

void EndCodecs() {
#if PICTOR_HAVE_PNGIMAGE
    PngImageFinalize();
#endif
#if PICTOR_HAVE_GIFIMG
    GifImageFinalize();
#endif
#if PICTOR_HAVE_JPEGIMAGE
    JpegImageFinalize();
#endif
}

int FrameCount(TGraphic* graphic) {
#if PICTOR_HAVE_GIFIMG
    if (auto* gif = dynamic_cast<TGIFImage*>(graphic))
        return gif->Images()->Count();
#endif
    (void)graphic;
    return 0;
}
