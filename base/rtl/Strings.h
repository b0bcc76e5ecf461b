// Text helpers: printf-style Format over UTF-8 strings, locale-independent
// lower-casing, file-name parts and the system's error texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// One argument of Format.
class TFormatArg {
public:
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    TFormatArg(T v) : FValue(static_cast<std::int64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                            !std::is_same_v<T, bool>,
                                        int> = 0>
    TFormatArg(T v) : FValue(static_cast<std::uint64_t>(v)) {}
    TFormatArg(bool v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(const char* v) : FValue(std::string(v ? v : "")) {}
    TFormatArg(std::string_view v) : FValue(std::string(v)) {}
    TFormatArg(const std::string& v) : FValue(v) {}

    const std::variant<std::int64_t, std::uint64_t, double, std::string>& Value() const {
        return FValue;
    }

private:
    std::variant<std::int64_t, std::uint64_t, double, std::string> FValue;
};

// Supports %s %d %u %x %X %f %% with optional "-", width and precision;
// arguments that do not fit their conversion are written as they are.
std::string Format(std::string_view format, std::initializer_list<TFormatArg> args);

// Lower/upper-casing independent of the process locale: ASCII, Latin-1,
// Greek, Cyrillic and the full-width Latin letters; other text unchanged.
std::string AnsiLowerCase(std::string_view s);
std::string LowerCase(std::string_view s); // ASCII only
std::string UpperCase(std::string_view s); // ASCII only

std::string Trim(std::string_view s);

// File-name parts, with "/" as separator.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path); // up to and with the last "/"
std::string ExtractFileExt(std::string_view path);  // with the dot, or empty
std::string ExpandFileName(std::string_view path);  // absolute, "." and ".." folded

// The system's text for errno `error`, with trailing spaces, control characters
// and "." removed.
std::string SysErrorMessage(int error);

// Number of code points of UTF-8 text, and the last code point (0 if empty).
std::size_t Utf8Length(std::string_view s);
std::uint32_t LastCodePoint(std::string_view s);
