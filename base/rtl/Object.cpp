// Class references and the root object.
#include "base/rtl/Object.h"

bool TClass::InheritsFrom(const TClass* other) const {
    for (const TClass* c = this; c; c = c->FParent)
        if (c == other)
            return true;
    return false;
}

const TClass* TObject::ClassInfo() {
    static const TClass info("TObject", nullptr);
    return &info;
}
