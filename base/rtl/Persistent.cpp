// Assign and AssignTo of persistent objects.
#include "base/rtl/Persistent.h"

#include "base/rtl/Exceptions.h"

// Copying is decided by the source: Assign passes the destination to the source's AssignTo, whose
// base version raises EConvertError naming both classes, so a supported pair needs an override.
RTL_IMPLEMENT_CLASS(TPersistent, TObject)
RTL_IMPLEMENT_CLASS(TInterfacedPersistent, TPersistent)

void TPersistent::Assign(TPersistent* source) {
    if (source)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) {
    RaiseAssignError(ClassName(), dest ? dest->ClassName() : nullptr);
}

void TPersistent::AssignError(const TPersistent* source) const {
    RaiseAssignError(source ? source->ClassName() : nullptr, ClassName());
}
