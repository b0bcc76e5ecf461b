// libtiff, opened at the first TIFF a program reads rather than at every
// start: it brings six more libraries with it, and most runs read no TIFF.
#pragma once

#include <tiffio.h>

#define PICTOR_TIFF_FUNCTIONS(X)                                                                   \
    X(ClientOpenExt)                                                                               \
    X(Close)                                                                                       \
    X(ComputeTile)                                                                                 \
    X(GetField)                                                                                    \
    X(GetFieldDefaulted)                                                                           \
    X(IsTiled)                                                                                     \
    X(NumberOfDirectories)                                                                         \
    X(OpenOptionsAlloc)                                                                            \
    X(OpenOptionsFree)                                                                             \
    X(OpenOptionsSetErrorHandlerExtR)                                                              \
    X(OpenOptionsSetMaxSingleMemAlloc)                                                             \
    X(OpenOptionsSetWarningHandlerExtR)                                                            \
    X(RGBAImageBegin)                                                                              \
    X(RGBAImageEnd)                                                                                \
    X(RGBAImageGet)                                                                                \
    X(RGBAImageOK)                                                                                 \
    X(ReadEncodedTile)                                                                             \
    X(ReadRGBAImageOriented)                                                                       \
    X(ReadScanline)                                                                                \
    X(ScanlineSize)                                                                                \
    X(TileRowSize)                                                                                 \
    X(TileSize)

// The library's functions this program calls, by their names without the
// TIFF prefix, with the prototypes of the library's own header.
struct TiffLibrary {
#define PICTOR_TIFF_POINTER(name) decltype(&TIFF##name) name = nullptr;
    PICTOR_TIFF_FUNCTIONS(PICTOR_TIFF_POINTER)
#undef PICTOR_TIFF_POINTER
};

// The library, opened once per process. Raises EInvalidGraphic, naming the
// library and what is missing, where it cannot be opened.
const TiffLibrary& Tiff();
