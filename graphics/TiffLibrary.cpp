#include "graphics/TiffLibrary.h"

#include <dlfcn.h>

#include <string>

#include "base/rtl/Exceptions.h"

namespace {

struct OpenedTiff {
    TiffLibrary functions;
    std::string failure;
};

OpenedTiff openTiff() {
    OpenedTiff opened;
    // Never closed: the functions stay valid for the whole process.
    void* handle = dlopen(PICTOR_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        opened.failure = std::string("TIFF pictures need ") + PICTOR_TIFF_SONAME + ": " +
                         (why ? why : "it cannot be opened");
        return opened;
    }
#define PICTOR_TIFF_RESOLVE(name)                                                                  \
    opened.functions.name = reinterpret_cast<decltype(&TIFF##name)>(dlsym(handle, "TIFF" #name));  \
    if (!opened.functions.name && opened.failure.empty())                                          \
        opened.failure = std::string(PICTOR_TIFF_SONAME) + " has no TIFF" #name;
    PICTOR_TIFF_FUNCTIONS(PICTOR_TIFF_RESOLVE)
#undef PICTOR_TIFF_RESOLVE
    return opened;
}

} // namespace

const TiffLibrary& Tiff() {
    static const OpenedTiff opened = openTiff();
    if (!opened.failure.empty())
        throw EInvalidGraphic(opened.failure);
    return opened.functions;
}
