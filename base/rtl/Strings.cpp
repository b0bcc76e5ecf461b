// Format, locale-independent case mapping, file-name parts and system texts.
#include "base/rtl/Strings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Fills message templates, maps letter case, takes file names apart and measures UTF-8 text.
// Format scans a template and hands each usable specifier with the next argument to formatOne,
// which goes by the type stored in the argument, so a mismatched conversion letter still prints.
// decodeAt is the common UTF-8 reader: AnsiLowerCase, Utf8Length and LastCodePoint step through
// text with it and so agree on how invalid bytes count. Results are returned as new values, and no
// state is kept between calls.
std::string formatOne(const TFormatArg& arg, char conv, const std::string& spec) {
    // spec holds the flags, width and precision, e.g. "-08.3".
    char buf[512];
    const auto& v = arg.Value();
    std::string f = "%" + spec;
    switch (conv) {
    case 'd':
    case 'u':
    case 'x':
    case 'X': {
        // Text given to a numeric conversion is returned as it is, without width or precision.
        if (const auto* s = std::get_if<std::string>(&v))
            return *s;
        // A floating-point value under an integer conversion is rounded to no decimals: 2.7 under
        // %d prints 3.
        if (const auto* d = std::get_if<double>(&v)) {
            std::snprintf(buf, sizeof buf, (f + ".0f").c_str(), *d);
            return buf;
        }
        // The stored type picks the length modifier, not the letter, so a large unsigned value
        // under %d does not turn negative.
        if (conv == 'd' || conv == 'u') {
            if (const auto* i = std::get_if<std::int64_t>(&v))
                std::snprintf(buf, sizeof buf, (f + "lld").c_str(), static_cast<long long>(*i));
            else
                std::snprintf(buf, sizeof buf, (f + "llu").c_str(),
                              static_cast<unsigned long long>(std::get<std::uint64_t>(v)));
        } else {
            // Hexadecimal shows the 64-bit two's complement pattern, so -1 under %x prints sixteen
            // f digits.
            unsigned long long u = std::holds_alternative<std::int64_t>(v)
                                       ? static_cast<unsigned long long>(std::get<std::int64_t>(v))
                                       : std::get<std::uint64_t>(v);
            std::snprintf(buf, sizeof buf, (f + "ll" + conv).c_str(), u);
        }
        return buf;
    }
    case 'f':
    case 'g':
    case 'e': {
        // Integers are widened to double first, since passing them straight to a floating
        // conversion would be undefined: 3 under %f prints 3.000000.
        double d = 0;
        if (const auto* s = std::get_if<std::string>(&v))
            return *s;
        if (const auto* x = std::get_if<double>(&v))
            d = *x;
        else if (const auto* i = std::get_if<std::int64_t>(&v))
            d = static_cast<double>(*i);
        else
            d = static_cast<double>(std::get<std::uint64_t>(v));
        std::snprintf(buf, sizeof buf, (f + conv).c_str(), d);
        return buf;
    }
    default: { // 's'
        std::string s;
        if (const auto* str = std::get_if<std::string>(&v))
            s = *str;
        else if (const auto* i = std::get_if<std::int64_t>(&v))
            s = std::to_string(*i);
        else if (const auto* u = std::get_if<std::uint64_t>(&v))
            s = std::to_string(*u);
        else {
            // %g keeps six significant digits, so 3.14159265 becomes 3.14159.
            std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
            s = buf;
        }
        // Width and precision count code points, not bytes.
        bool left = !spec.empty() && spec[0] == '-';
        std::size_t pos = left ? 1 : 0;
        // SIZE_MAX stands for no precision given. A dot without digits means precision 0 and
        // yields empty text.
        std::size_t width = 0, precision = SIZE_MAX;
        while (pos < spec.size() && spec[pos] >= '0' && spec[pos] <= '9')
            width = width * 10 + (spec[pos++] - '0');
        if (pos < spec.size() && spec[pos] == '.') {
            precision = 0;
            ++pos;
            while (pos < spec.size() && spec[pos] >= '0' && spec[pos] <= '9')
                precision = precision * 10 + (spec[pos++] - '0');
        }
        if (precision != SIZE_MAX && Utf8Length(s) > precision) {
            std::size_t cut = 0, n = 0;
            // Each round takes one lead byte and its continuation bytes, so a character is not
            // split. With "%-5.2s", 日本語 is cut to 日本, 6 bytes, and then padded with three spaces.
            while (cut < s.size() && n < precision) {
                ++cut;
                while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
                    ++cut;
                ++n;
            }
            s.resize(cut);
        }
        // The length is taken again after the cut, because padding must fill up what remains.
        std::size_t len = Utf8Length(s);
        if (len < width)
            s = left ? s + std::string(width - len, ' ') : std::string(width - len, ' ') + s;
        return s;
    }
    }
}

// Decodes one UTF-8 code point at `i`; invalid bytes stand for themselves.
std::uint32_t decodeAt(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow. A stray continuation byte, 0x80 to
    // 0xBF, gets 0 and is returned as itself, as is a sequence cut off by the end of the text.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || c > 0xF7 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    // The mask strips the length marker from the lead byte. For E3 81 82 it leaves 3, and adding
    // six bits twice gives 0xC1, then 0x3042.
    std::uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh on the next call.
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// The inverse of decodeAt: six bits go into each continuation byte and the rest into the lead
// byte, so 0x3042 becomes E3 81 82.
void encode(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t lowerCodePoint(std::uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    // 0xD7 is the multiplication sign, which has no lower case though it sits among the letters.
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7))
        return cp + 32;
    // 0x3A2 is an unassigned gap in the Greek capitals.
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2)
        return cp + 32;
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 32;
    // These Cyrillic capitals lie 80 below their small letters, not 32: 0x401 maps to 0x451.
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 80;
    // Fullwidth Latin capitals. Letters outside the ranges tested here come back unchanged.
    if (cp >= 0xFF21 && cp <= 0xFF3A)
        return cp + 32;
    return cp;
}

} // namespace

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("-0123456789.", format[j]))
            ++j;
        // The template ended inside a specifier, so the rest is copied as written: "100%" stays
        // "100%".
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char conv = format[j];
        // An unknown letter or a missing argument leaves the specifier in the output and uses up
        // nothing: "%s %s" with the single argument "a" gives "a %s". Surplus arguments are
        // ignored.
        if (!std::strchr("sduxXfge", conv) || next == args.end()) {
            out.append(format.substr(i, j - i + 1));
            i = j;
            continue;
        }
        // Arguments are taken from left to right. The spec passed on excludes the percent sign and
        // the letter, so "%-5s" passes "-5".
        out += formatOne(*next++, conv, std::string(format.substr(i + 1, j - i - 1)));
        i = j;
    }
    return out;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        std::uint32_t cp = decodeAt(s, i);
        std::uint32_t lower = lowerCodePoint(cp);
        // An unchanged code point is copied from its source bytes, not encoded again; a stray 0x80
        // therefore stays one byte.
        if (lower == cp)
            out.append(s.substr(start, i - start));
        else
            encode(out, lower);
    }
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change. UTF-8 sequences consist of bytes from 0x80 up, so they pass
    // through whole.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // Control characters such as tabs and line breaks go along with blanks. Without the unsigned
    // cast, UTF-8 bytes could be negative and be trimmed too.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string ExtractFileName(std::string_view path) {
    auto slash = path.rfind('/');
    // A path ending in a slash has an empty file name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    auto slash = path.rfind('/');
    // The slash stays on the path, so path and file name joined give the input again.
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
    // Looking at the file name alone keeps a dot in a directory from counting: "a.d/b" has no
    // extension, and "x.tar.gz" has ".gz".
    std::string name = ExtractFileName(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExpandFileName(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    if (!p.is_absolute()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        // If the working directory cannot be determined, the path stays relative instead of
        // raising an error.
        if (!ec)
            p = cwd / p;
    }
    // The path is normalized as text, without touching the disk: "/a/b/../c" becomes "/a/c", the
    // file need not exist, and symbolic links are not resolved.
    std::string s = p.lexically_normal().string();
    // lexically_normal keeps a trailing separator for "dir/."; drop it except for the root.
    if (s.size() > 1 && s.back() == '/' && !(path.size() && path.back() == '/'))
        s.pop_back();
    return s;
}

std::string SysErrorMessage(int error) {
    char buf[256];
    const char* text = buf;
    buf[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // The GNU form returns the text, which may lie outside buf, so the returned pointer must be
    // used. The POSIX form below fills buf and returns a status.
    text = strerror_r(error, buf, sizeof buf);
#else
    if (strerror_r(error, buf, sizeof buf) != 0)
        buf[0] = '\0';
#endif
    std::string s = text ? text : "";
    // Trailing blanks, control characters and periods are removed so that the text can be placed
    // inside a longer message.
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        if (c == ' ' || c < 0x20 || c == '.')
            s.pop_back();
        else
            break;
    }
    return s;
}

std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0, i = 0;
    while (i < s.size()) {
        // Each call advances i by at least one byte, so the loop ends on malformed text too, and
        // an invalid byte counts as one.
        decodeAt(s, i);
        ++n;
    }
    return n;
}

std::uint32_t LastCodePoint(std::string_view s) {
    if (s.empty())
        return 0;
    std::size_t i = s.size() - 1;
    // Steps back over at most three continuation bytes, the most a UTF-8 sequence can have, to
    // reach the lead byte.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4)
        --i;
    std::size_t j = i;
    std::uint32_t cp = decodeAt(s, j);
    if (j != s.size()) // invalid trailing bytes: the last byte stands for itself
        return static_cast<unsigned char>(s.back());
    return cp;
}
