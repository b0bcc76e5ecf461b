// Assignable objects: Assign asks the source to copy itself into this object,
// and an unsupported pair raises the platform's conversion error.
#pragma once

#include <functional>

#include "base/rtl/Object.h"

class TPersistent : public TObject {
    RTL_DECLARE_CLASS(TPersistent)
public:
    // A null source raises EConvertError with "nil"; otherwise source.AssignTo(this).
    virtual void Assign(TPersistent* source);

protected:
    // Raises EConvertError: this object cannot be assigned to `dest`.
    virtual void AssignTo(TPersistent* dest);
    // Raises EConvertError for assigning `source` to this object.
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

// The persistent base of objects that implement interfaces; never reference
// counted through them: the owner frees it.
class TInterfacedPersistent : public TPersistent {
    RTL_DECLARE_CLASS(TInterfacedPersistent)
};

// Events are small callables; an empty one is "not assigned".
using TNotifyEvent = std::function<void(TObject* sender)>;
