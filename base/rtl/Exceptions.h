// The exception hierarchy every unit raises: each carries a UTF-8 message,
// and may wrap the exception that caused it.
#pragma once

#include <exception>
#include <memory>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message = {});
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

    // The exception this one wraps, or null.
    const Exception* InnerException() const noexcept { return FInner.get(); }
    void SetInnerException(std::shared_ptr<const Exception> inner) { FInner = std::move(inner); }
    // The innermost wrapped exception; this one when nothing is wrapped.
    const Exception& BaseException() const noexcept;

private:
    std::string FMessage;
    std::shared_ptr<const Exception> FInner;
};

#define RTL_DECLARE_EXCEPTION(Name, Base)                                                          \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const noexcept override { return #Name; }                          \
    };

// Silent abort: the exception display shows nothing for it.
class EAbort : public Exception {
public:
    EAbort();
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EAbort"; }
};

RTL_DECLARE_EXCEPTION(EConvertError, Exception)
RTL_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
RTL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception)
RTL_DECLARE_EXCEPTION(EListError, Exception)
RTL_DECLARE_EXCEPTION(EStreamError, Exception)
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError)
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
RTL_DECLARE_EXCEPTION(EReadError, EFilerError)
RTL_DECLARE_EXCEPTION(EWriteError, EFilerError)
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception)
RTL_DECLARE_EXCEPTION(EOutOfResources, Exception)

// Message texts of the platform classes.
namespace rtlmsg {
inline constexpr const char* AssignError = "%s を %s に代入することはできません";
inline constexpr const char* ScanLine = "スキャンラインのインデックスが範囲を超えました";
inline constexpr const char* FOpenError = "ファイル %s は開けません。 %s ";
inline constexpr const char* FCreateError = "ファイル %s を作成できません。 %s ";
inline constexpr const char* ReadError = "ストリームからの読み取りエラー";
inline constexpr const char* WriteError = "ストリームへの書き込みエラー";
inline constexpr const char* OutOfMemory = "メモリが不足しています";
inline constexpr const char* OutOfResources = "システムリソースが足りません";
inline constexpr const char* ListIndexError = "リストのインデックスが範囲を超えています (%d)";
inline constexpr const char* OperationAborted = "操作は中止されました";
} // namespace rtlmsg

// The message of EConvertError for assigning `source` (null: "nil") to `dest`.
[[noreturn]] void RaiseAssignError(const char* sourceClassName, const char* destClassName);

// The text the exception display shows for `e`: the innermost wrapped
// exception's message unless that is empty, with "." appended when the last
// character's code point is above U+002E. Empty for EAbort.
std::string ExceptionDisplayText(const Exception& e);

// Raises EOutOfResources with the system's text for errno `error`, or the
// platform's default text when the system has none.
[[noreturn]] void RaiseLastOSError(int error);
