// The exception classes and the helpers that raise the platform's errors.
#include "base/rtl/Exceptions.h"

#include <cstring>

#include "base/rtl/Strings.h"

Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;

const Exception& Exception::BaseException() const noexcept {
    const Exception* e = this;
    while (e->FInner)
        e = e->FInner.get();
    return *e;
}

EAbort::EAbort() : Exception(rtlmsg::OperationAborted) {}

void RaiseAssignError(const char* sourceClassName, const char* destClassName) {
    throw EConvertError(Format(rtlmsg::AssignError, {sourceClassName ? sourceClassName : "nil",
                                                     destClassName ? destClassName : "nil"}));
}

void RaiseLastOSError(int error) {
    std::string text = error ? SysErrorMessage(error) : std::string();
    // Error 0, or a code that yields no text, falls back to the general out-of-resources message.
    throw EOutOfResources(text.empty() ? std::string(rtlmsg::OutOfResources) : text);
}

std::string ExceptionDisplayText(const Exception& e) {
    // An abort gives empty text, which tells it apart from errors that have something to show.
    if (dynamic_cast<const EAbort*>(&e))
        return {};
    std::string text = e.BaseException().Message();
    if (text.empty())
        text = e.Message();
    // Compares code points, so "failed" gains a full stop, while "done." and "done!" stay as they
    // are.
    if (!text.empty() && LastCodePoint(text) > U'.')
        text += '.';
    return text;
}
