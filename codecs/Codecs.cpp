/*
 * Forwards start-up and shutdown to each codec's own pair of functions; no state is kept here.
 */
#include "codecs/Codecs.h"

#include "codecs/gifimg/GIFImg.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/pngimage/pngimage.h"

void StartCodecs() {
    JpegImageInitialize();
    GifImageInitialize();
    PngImageInitialize();
}

void EndCodecs() {
    PngImageFinalize();
    GifImageFinalize();
    JpegImageFinalize();
}
