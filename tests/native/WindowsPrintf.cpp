#include "tests/native/WindowsPrintf.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace native_log {
namespace {

void AppendCodePoint(std::string& out, std::uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Wide units as UTF-8: a UTF-16 surrogate pair (as the project's UTF-16 texts hold them) gives
// its one character, anything unpaired U+FFFD.
std::string WideToUtf8(const wchar_t* units, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        auto unit = static_cast<std::uint32_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            auto low = static_cast<std::uint32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendCodePoint(out, unit);
    }
    return out;
}

enum class Size { None, Hh, H, L, Ll, J, Z, T, LongDouble, I32, I64, W };

struct Directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    Size size = Size::None;
};

std::string Pad(std::string text, std::size_t length, const Directive& d) {
    if (d.width < 0 || length >= static_cast<std::size_t>(d.width)) return text;
    const std::string fill(static_cast<std::size_t>(d.width) - length, ' ');
    return d.flags.find('-') != std::string::npos ? text + fill : fill + text;
}

std::string Spec(const Directive& d, const char* length, char type) {
    std::string spec = "%" + d.flags;
    if (d.width >= 0) spec += std::to_string(d.width);
    if (d.precision >= 0) spec += "." + std::to_string(d.precision);
    return spec + length + type;
}

template <typename Value>
std::string Snprintf(const std::string& spec, Value value) {
    const int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (needed < 0) return std::string();
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), spec.c_str(), value);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

long long SignedArgument(Size size, va_list* args) {
    switch (size) {
        case Size::Hh: return static_cast<signed char>(va_arg(*args, int));
        case Size::H: return static_cast<short>(va_arg(*args, int));
        case Size::L: return va_arg(*args, long);
        case Size::Ll:
        case Size::I64: return va_arg(*args, long long);
        case Size::J: return va_arg(*args, std::intmax_t);
        case Size::Z:
        case Size::T: return va_arg(*args, std::ptrdiff_t);
        default: return va_arg(*args, int);
    }
}

unsigned long long UnsignedArgument(Size size, va_list* args) {
    switch (size) {
        case Size::Hh: return static_cast<unsigned char>(va_arg(*args, unsigned));
        case Size::H: return static_cast<unsigned short>(va_arg(*args, unsigned));
        case Size::L: return va_arg(*args, unsigned long);
        case Size::Ll:
        case Size::I64: return va_arg(*args, unsigned long long);
        case Size::J: return va_arg(*args, std::uintmax_t);
        case Size::Z:
        case Size::T: return va_arg(*args, std::size_t);
        default: return va_arg(*args, unsigned);
    }
}

template <typename Char>
class Formatter {
public:
    Formatter(const Char* format, va_list* args) : at(format), args(args) {}

    std::string Run() {
        while (*at) {
            if (*at != '%') {
                Literal(*at++);
                continue;
            }
            const Char* start = at++;
            if (!Convert()) {
                for (const Char* c = start; c != at; ++c) Literal(*c);
            }
        }
        return out;
    }

private:
    // The format's own text: bytes as they are, wide units encoded.
    void Literal(Char c) {
        if constexpr (sizeof(Char) == 1) {
            out += c;
        } else {
            const wchar_t unit = c;
            out += WideToUtf8(&unit, 1);
        }
    }

    int Number() {
        int value = 0;
        while (*at >= '0' && *at <= '9') value = value * 10 + (*at++ - '0');
        return value;
    }

    Size ReadSize() {
        switch (*at) {
            case 'h': ++at; if (*at == 'h') { ++at; return Size::Hh; } return Size::H;
            case 'l': ++at; if (*at == 'l') { ++at; return Size::Ll; } return Size::L;
            case 'w': ++at; return Size::W;
            case 'j': ++at; return Size::J;
            case 'z': ++at; return Size::Z;
            case 't': ++at; return Size::T;
            case 'L': ++at; return Size::LongDouble;
            case 'I':
                if (at[1] == '6' && at[2] == '4') { at += 3; return Size::I64; }
                if (at[1] == '3' && at[2] == '2') { at += 3; return Size::I32; }
                ++at;
                return Size::Z;
            default: return Size::None;
        }
    }

    // After the '%': one directive, written to out. False when it is not one the rule knows.
    bool Convert() {
        Directive d;
        while (*at == '-' || *at == '+' || *at == ' ' || *at == '0' || *at == '#') d.flags += static_cast<char>(*at++);
        if (*at == '*') {
            ++at;
            d.width = va_arg(*args, int);
            if (d.width < 0) {
                d.flags += '-';
                d.width = -d.width;
            }
        } else if (*at >= '0' && *at <= '9') {
            d.width = Number();
        }
        if (*at == '.') {
            ++at;
            if (*at == '*') {
                ++at;
                d.precision = va_arg(*args, int);
                if (d.precision < 0) d.precision = -1;
            } else {
                d.precision = Number();
            }
        }
        d.size = ReadSize();
        const Char type = *at;
        if (!type) return false;
        ++at;
        switch (type) {
            case '%': out += '%'; return true;
            case 'd': case 'i':
                out += Snprintf(Spec(d, "ll", static_cast<char>(type)), SignedArgument(d.size, args));
                return true;
            case 'u': case 'o': case 'x': case 'X':
                out += Snprintf(Spec(d, "ll", static_cast<char>(type)), UnsignedArgument(d.size, args));
                return true;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                if (d.size == Size::LongDouble)
                    out += Snprintf(Spec(d, "L", static_cast<char>(type)), va_arg(*args, long double));
                else
                    out += Snprintf(Spec(d, "", static_cast<char>(type)), va_arg(*args, double));
                return true;
            case 'p': {
                const auto address = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
                out += Snprintf("%0" + std::to_string(2 * sizeof(void*)) + "llX",
                                static_cast<unsigned long long>(address));
                return true;
            }
            case 'n': (void)va_arg(*args, void*); return true;
            case 's': case 'S': String(d, Wide(d.size, type == 's')); return true;
            case 'c': case 'C': Character(d, Wide(d.size, type == 'c')); return true;
            default: return false;
        }
    }

    // h makes a text or character narrow, l and w wide; otherwise the lower-case letter takes
    // the format's own width and the upper-case one the other.
    static bool Wide(Size size, bool lowerCase) {
        if (size == Size::H) return false;
        if (size == Size::L || size == Size::W) return true;
        const bool wideFormat = sizeof(Char) != 1;
        return lowerCase ? wideFormat : !wideFormat;
    }

    void String(const Directive& d, bool wide) {
        if (wide) {
            const wchar_t* text = va_arg(*args, const wchar_t*);
            if (!text) text = L"(null)";
            std::size_t length = std::wcslen(text);
            if (d.precision >= 0 && length > static_cast<std::size_t>(d.precision)) length = static_cast<std::size_t>(d.precision);
            out += Pad(WideToUtf8(text, length), length, d);
        } else {
            const char* text = va_arg(*args, const char*);
            if (!text) text = "(null)";
            std::size_t length = 0;
            while (text[length] && (d.precision < 0 || length < static_cast<std::size_t>(d.precision))) ++length;
            out += Pad(std::string(text, length), length, d);
        }
    }

    void Character(const Directive& d, bool wide) {
        const unsigned value = va_arg(*args, unsigned);
        if (wide) {
            const wchar_t unit = static_cast<wchar_t>(value);
            out += Pad(WideToUtf8(&unit, 1), 1, d);
        } else {
            out += Pad(std::string(1, static_cast<char>(value)), 1, d);
        }
    }

    const Char* at;
    va_list* args;
    std::string out;
};

template <typename Char>
std::string Format(const Char* format, va_list arguments) {
    if (!format) return std::string();
    va_list args;
    va_copy(args, arguments);
    std::string result = Formatter<Char>(format, &args).Run();
    va_end(args);
    return result;
}

}  // namespace

std::string FormatWindowsPrintf(const wchar_t* format, va_list arguments) { return Format(format, arguments); }
std::string FormatWindowsPrintf(const char* format, va_list arguments) { return Format(format, arguments); }

std::string FormatWindows(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatWindowsPrintf(format, args);
    va_end(args);
    return result;
}

std::string FormatWindows(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatWindowsPrintf(format, args);
    va_end(args);
    return result;
}

}  // namespace native_log
