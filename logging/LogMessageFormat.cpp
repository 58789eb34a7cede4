/*
 * Turns a printf-style format and its arguments into a message of limited length, for narrow and
 * wide formats alike. MessageWriter walks the format, copies literal runs and has Parse and KindOf
 * take each conversion apart. Numbers and pointers are laid out by the formatter passed in, one
 * conversion at a time, while characters and strings are converted here and only their padding
 * comes from that formatter. Arguments are taken strictly in format order, and each appended piece
 * is counted against the limit, so the first piece that does not fit ends the work with false.
 */
#include "logging/LogMessageFormat.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

#include "logging/LogLine.h"
#include "logging/LogText.h"

namespace QvZrbLogging {
namespace {

// Room on the stack for one number; a wider field gets a buffer as large as the message allows.
constexpr std::size_t kNumberBuffer = 128;
constexpr std::size_t kPrecisionCeiling = 1000000000;

// One conversion as written, narrowed to the runtime's narrow format: its parts in order.
struct Conversion {
    std::string flags;
    bool widthStar = false;
    std::string width;
    bool hasPrecision = false;
    // Set only together with `hasPrecision`; `precision` then stays empty, because the number
    // comes from the arguments.
    bool precisionStar = false;
    std::string precision;
    std::size_t precisionValue = 0;
    std::string size;
    char type = 0;
};

// Count is the 'n' conversion, which takes an argument but gives no text. Unsupported ends the
// walk over the format.
enum class Kind { Signed, Unsigned, Floating, Pointer, Count, Character, String, Percent, Unsupported };

// The values of the conversion's '*' fields, in the order the runtime reads them.
struct Stars {
    int count = 0;
    int values[2] = {0, 0};
};

class Arguments {
public:
    // Works on its own copy, which the destructor must end; copying the object is deleted so that
    // va_end runs once for each va_copy.
    explicit Arguments(va_list list) { va_copy(args, list); }
    ~Arguments() { va_end(args); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    template <typename T>
    T Next() {
        // T must be the type after default promotion (int for a char or short, double for a
        // float). A wrong type here also misplaces every argument read after it.
        return va_arg(args, T);
    }

private:
    va_list args;
};

bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// Reads the conversion after its '%'; returns the position after its type character, or null
// when the format ends inside it.
template <typename Char>
const Char* Parse(const Char* p, Conversion& c) {
    // Captures `p` by reference, so at(0) follows each advance. The unsigned step keeps a char
    // above 0x7F from turning into a huge number by sign extension.
    auto at = [&p](std::size_t i) { return static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(p[i])); };
    // A leading zero is taken as a flag, so "%08d" gives the flags "0" and the width "8".
    while (at(0) == '-' || at(0) == '+' || at(0) == ' ' || at(0) == '#' || at(0) == '0')
        c.flags += static_cast<char>(*p++);
    if (at(0) == '*') {
        c.widthStar = true;
        ++p;
    } else {
        while (IsDigit(at(0))) c.width += static_cast<char>(*p++);
    }
    if (at(0) == '.') {
        c.hasPrecision = true;
        ++p;
        if (at(0) == '*') {
            c.precisionStar = true;
            ++p;
        } else {
            while (IsDigit(at(0))) {
                // The digits are kept for the runtime's specification, the number for cutting
                // strings: "%.12s" passes through 1 to 12. A lone "." leaves the number at 0,
                // which means an empty text.
                c.precisionValue = std::min(kPrecisionCeiling, c.precisionValue * 10 + (at(0) - '0'));
                c.precision += static_cast<char>(*p++);
            }
        }
    }
    const unsigned first = at(0);
    if (first == 'h' || first == 'l') {
        c.size += static_cast<char>(*p++);
        // Only a repeat of the same letter is joined, giving "hh" or "ll"; in "%hld" the 'l' is
        // left to be the type, which KindOf then refuses.
        if (at(0) == first) c.size += static_cast<char>(*p++);
    } else if (first == 'I' && ((at(1) == '6' && at(2) == '4') || (at(1) == '3' && at(2) == '2'))) {
        c.size.assign(p, p + 3);
        p += 3;
    } else if (first == 'I' || first == 'L' || first == 'j' || first == 'z' || first == 't' || first == 'w') {
        c.size += static_cast<char>(*p++);
    }
    // Tested before stepping past the type, so the returned position never lies beyond the
    // terminator. A format ending in "%5" comes here.
    if (at(0) == 0) return nullptr;
    // A type outside ASCII stays 0, which no kind accepts.
    if (at(0) < 0x80) c.type = static_cast<char>(at(0));
    return p + 1;
}

bool OneOf(const std::string& size, std::initializer_list<const char*> sizes) {
    for (const char* s : sizes) {
        if (size == s) return true;
    }
    return false;
}

// Decides by type and size together, because the size later selects the type read from the
// argument list. A pair not listed must stay Unsupported; guessing would read the wrong argument.
Kind KindOf(const Conversion& c) {
    const std::string& size = c.size;
    switch (c.type) {
        case 'd':
        case 'i':
            return OneOf(size, {"", "h", "hh", "l", "ll", "I", "I32", "I64", "j", "z", "t"}) ? Kind::Signed
                                                                                             : Kind::Unsupported;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return OneOf(size, {"", "h", "hh", "l", "ll", "I", "I32", "I64", "j", "z", "t"}) ? Kind::Unsigned
                                                                                             : Kind::Unsupported;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': return OneOf(size, {"", "l", "L"}) ? Kind::Floating : Kind::Unsupported;
        case 'p': return size.empty() ? Kind::Pointer : Kind::Unsupported;
        case 'n': return Kind::Count;
        case 'c':
        case 'C': return OneOf(size, {"", "h", "l", "w"}) ? Kind::Character : Kind::Unsupported;
        case 's':
        case 'S': return OneOf(size, {"", "h", "l", "w"}) ? Kind::String : Kind::Unsupported;
        case '%':
            // Only a bare "%%" is a percent sign; "%5%" is Unsupported.
            return c.flags.empty() && !c.widthStar && c.width.empty() && !c.hasPrecision && size.empty()
                       ? Kind::Percent
                       : Kind::Unsupported;
        default: return Kind::Unsupported;
    }
}

// Whether a character or string conversion takes wide text.
bool TakesWideText(const Conversion& c, bool wideFormat) {
    if (c.size == "h") return false;
    if (c.size == "l" || c.size == "w") return true;
    // Without a size the lower-case letter follows the format's own width and the capital means
    // the other: "%s" in a wide format takes wide text, "%S" narrow text.
    return (c.type == 'c' || c.type == 's') == wideFormat;
}

std::string WidthPart(const Conversion& c) { return c.widthStar ? std::string("*") : c.width; }

std::string PrecisionPart(const Conversion& c) {
    if (!c.hasPrecision) return {};
    // A precision without digits comes out as "." alone, which the runtime reads as 0.
    return c.precisionStar ? std::string(".*") : "." + c.precision;
}

template <typename T>
int RuntimeFormat(LineFormatter runtime, char* buffer, std::size_t size, const std::string& spec, const Stars& stars,
                  T value) {
    // The count of values passed must equal the number of '*' in `spec`, or the runtime would take
    // `value` for a width; hence one call per case.
    switch (stars.count) {
        case 0: return runtime(buffer, size, spec.c_str(), value);
        case 1: return runtime(buffer, size, spec.c_str(), stars.values[0], value);
        default: return runtime(buffer, size, spec.c_str(), stars.values[0], stars.values[1], value);
    }
}

// One conversion by the runtime, appended to `out`; false when its text is longer than `room`.
template <typename T>
bool AppendRuntimeFormat(LineFormatter runtime, std::string& out, const std::string& spec, const Stars& stars, T value,
                         std::size_t room) {
    char small[kNumberBuffer];
    int written = RuntimeFormat(runtime, small, sizeof small, spec, stars, value);
    if (FormatterFits(written, sizeof small)) {
        // Fitting the stack buffer is not enough: the message may have less room left than that.
        if (static_cast<std::size_t>(written) > room) return false;
        out.append(small, static_cast<std::size_t>(written));
        return true;
    }
    // With 127 characters of room or fewer, failing in the 128-byte buffer already proves the text
    // too long. With 200 left, a second try gets 201 bytes, the extra one for the terminator.
    if (room + 1 <= sizeof small) return false;
    std::vector<char> large(room + 1);
    written = RuntimeFormat(runtime, large.data(), large.size(), spec, stars, value);
    if (!FormatterFits(written, large.size())) return false;
    out.append(large.data(), static_cast<std::size_t>(written));
    return true;
}

template <typename Char>
class MessageWriter {
public:
    // `limit` is measured in the format's own units: bytes for a narrow format, UTF-16 units for a
    // wide one. `out` has to be empty, since counting starts at 0.
    MessageWriter(std::string& out, va_list args, std::size_t limit, LineFormatter runtime)
        : out(out), args(args), limit(limit), runtime(runtime) {}

    bool Run(const Char* format) {
        const Char* p = format;
        while (*p != Char()) {
            const Char* run = p;
            while (*p != Char() && *p != Char('%')) ++p;
            if (p != run && !Literal(run, static_cast<std::size_t>(p - run))) return false;
            if (*p == Char()) break;
            Conversion conversion;
            const Char* next = Parse(p + 1, conversion);
            const Kind kind = next ? KindOf(conversion) : Kind::Unsupported;
            if (kind == Kind::Unsupported) {
                // Unknown to this walker: what the runtime would read for it is unknown too, so
                // nothing more is read.
                const Char* end = p;
                while (*end != Char()) ++end;
                // The rest is copied as written, and the result is still true if it fits: "a %d %y
                // %s" with 7 becomes "a 7 %y %s".
                return Literal(p, static_cast<std::size_t>(end - p));
            }
            if (!Convert(conversion, kind)) return false;
            p = next;
        }
        return true;
    }

private:
    static constexpr bool kWideFormat = sizeof(Char) != 1;

    // Counts what was appended since `from`; false once the message is too long.
    bool Counted(std::size_t from) {
        // The message is held as UTF-8, so an "é" from a wide format adds two bytes but one unit.
        // Looking only at the part after `from` avoids measuring the whole message again at each
        // step.
        units += kWideFormat ? CountUtf16Units(out, from) : out.size() - from;
        return units <= limit;
    }
    // The subtraction is unsigned and needs `units` to be at most `limit`. That holds because a
    // false from Counted ends the run before Room is asked again.
    std::size_t Room() const { return limit - units; }
    std::size_t Measure(const std::string& text) const { return kWideFormat ? CountUtf16Units(text) : text.size(); }

    bool Literal(const Char* text, std::size_t length) {
        const std::size_t from = out.size();
        AppendLiteral(text, length);
        return Counted(from);
    }
    void AppendLiteral(const char* text, std::size_t length) { out.append(text, length); }
    void AppendLiteral(const wchar_t* text, std::size_t length) {
        // Line breaks and tabs written in the format itself stay; text from arguments is appended
        // with Escape instead.
        AppendWideText(out, text, length, ControlCharacters::Keep);
    }

    template <typename T>
    bool Runtime(const Conversion& c, const Stars& stars, T value) {
        // Rebuilds the specification in narrow characters from the parsed parts, so the same
        // formatter serves wide formats. T has to match `c.size`, which stays in the text.
        const std::string spec = "%" + c.flags + WidthPart(c) + PrecisionPart(c) + c.size + c.type;
        const std::size_t from = out.size();
        return AppendRuntimeFormat(runtime, out, spec, stars, value, Room()) && Counted(from);
    }

    bool Convert(const Conversion& c, Kind kind) {
        Stars stars;
        // Width, precision, value is the order in which the caller passed them: "%*.*f" with 8, 2
        // and 3.14159 takes 8, then 2, and gives 3.14 after four spaces.
        if (c.widthStar) stars.values[stars.count++] = args.template Next<int>();
        if (c.precisionStar) stars.values[stars.count++] = args.template Next<int>();
        switch (kind) {
            case Kind::Percent: {
                const std::size_t from = out.size();
                out += '%';
                return Counted(from);
            }
            case Kind::Signed: return Signed(c, stars);
            case Kind::Unsigned: return Unsigned(c, stars);
            // An 'L' size is read as double too, as long double has the same layout in the
            // Microsoft runtime.
            case Kind::Floating: return Runtime(c, stars, args.template Next<double>());
            case Kind::Pointer: return Runtime(c, stars, args.template Next<void*>());
            // The pointer is taken to keep the following arguments in step, but nothing is stored
            // through it.
            case Kind::Count: args.template Next<void*>(); return true;
            case Kind::Character: return Character(c, stars);
            case Kind::String: return String(c, stars);
            case Kind::Unsupported: break;
        }
        return false;
    }

    bool Signed(const Conversion& c, const Stars& stars) {
        if (OneOf(c.size, {"l"})) return Runtime(c, stars, args.template Next<long>());
        if (OneOf(c.size, {"ll", "I64", "j"})) return Runtime(c, stars, args.template Next<long long>());
        if (OneOf(c.size, {"I", "z", "t"})) return Runtime(c, stars, args.template Next<std::ptrdiff_t>());
        // What remains is "", "h", "hh" and "I32", all passed as int. The size in the
        // specification makes the runtime narrow the value: "%hhd" with 300 prints 44.
        return Runtime(c, stars, args.template Next<int>());
    }

    bool Unsigned(const Conversion& c, const Stars& stars) {
        if (OneOf(c.size, {"l"})) return Runtime(c, stars, args.template Next<unsigned long>());
        if (OneOf(c.size, {"ll", "I64", "j"})) return Runtime(c, stars, args.template Next<unsigned long long>());
        // These sizes follow the pointer width, so they read 4 bytes in a 32-bit process and 8 in
        // a 64-bit one.
        if (OneOf(c.size, {"I", "z", "t"})) return Runtime(c, stars, args.template Next<std::size_t>());
        return Runtime(c, stars, args.template Next<unsigned>());
    }

    bool Character(const Conversion& c, const Stars& stars) {
        const int value = args.template Next<int>();
        std::string text;
        if (TakesWideText(c, kWideFormat)) {
            const wchar_t unit = static_cast<wchar_t>(value);
            // The length is given as 1, so a zero character is handed on as a character and does
            // not act as a terminator.
            AppendWideText(text, &unit, 1, ControlCharacters::Escape);
        } else {
            const char byte = static_cast<char>(value);
            AppendUtf8Text(text, &byte, 1, ControlCharacters::Escape);
        }
        // A precision on a character has no effect: its '*' value was consumed in Convert, and
        // WidthStar leaves it out.
        return Field(c, WidthStar(c, stars), text);
    }

    // At most this many units of an argument can still fit: each gives at least one character
    // of the message, or one UTF-16 unit for three bytes.
    std::size_t ReadCap() const { return 3 * (Room() + 2); }

    template <typename Unit>
    std::size_t Length(const Unit* text, std::size_t most) const {
        // The bound is tested before the unit is read, so a string with a precision needs no
        // terminator: "%.3s" touches three units at most.
        std::size_t length = 0;
        while (length < most && text[length] != Unit()) ++length;
        return length;
    }

    bool String(const Conversion& c, const Stars& stars) {
        const bool wide = TakesWideText(c, kWideFormat);
        const void* pointer = args.template Next<const void*>();
        std::size_t most = std::numeric_limits<std::size_t>::max();
        if (c.precisionStar) {
            // The precision is the last star read: index 1 for "%*.*s", index 0 for "%.*s". A
            // negative one counts as no precision.
            const int precision = stars.values[stars.count - 1];
            if (precision >= 0) most = static_cast<std::size_t>(precision);
        } else if (c.hasPrecision) {
            most = c.precisionValue;
        }
        if (pointer == nullptr) {
            // The runtime's own text for it, in its own layout.
            Conversion null = c;
            // The size is spelled out because 's' alone would follow the narrow specification, not
            // the format the caller wrote. All stars are passed, since the precision is still part
            // of this specification.
            null.size = wide ? "l" : "h";
            null.type = 's';
            return Runtime(null, stars, pointer);
        }
        // The cap limits how far a long argument is read without hiding that it is too long: with
        // 10 units left it allows 36, which yield at least 12, and Field then refuses the text.
        most = std::min(most, ReadCap());
        std::string text;
        if (wide) {
            const wchar_t* units = static_cast<const wchar_t*>(pointer);
            // A precision therefore counts units of the argument, wchar_t here and bytes in the
            // other branch, not characters of the finished message.
            AppendWideText(text, units, Length(units, most), ControlCharacters::Escape);
        } else {
            const char* bytes = static_cast<const char*>(pointer);
            AppendUtf8Text(text, bytes, Length(bytes, most), ControlCharacters::Escape);
        }
        return Field(c, WidthStar(c, stars), text);
    }

    // The field's layout takes the width alone: the precision has been applied to the text.
    static Stars WidthStar(const Conversion& c, const Stars& stars) {
        Stars width;
        if (c.widthStar) {
            width.count = 1;
            // The width is read first, so it is at index 0 whether or not a precision star
            // follows.
            width.values[0] = stars.values[0];
        }
        return width;
    }

    // The text of a character or string conversion in the field its width and flags give. The
    // runtime lays out a stand-in of as many ASCII characters as the text has code points; the
    // text then takes the stand-in's place.
    bool Field(const Conversion& c, const Stars& widthOnly, const std::string& text) {
        const std::size_t textUnits = Measure(text);
        // Besides refusing early, this keeps the later `Room() - textUnits` from wrapping below
        // zero.
        if (textUnits > Room()) return false;
        if (!c.widthStar && c.width.empty()) {
            const std::size_t from = out.size();
            out += text;
            return Counted(from);
        }
        // The width is thus met in code points, not bytes: "né" is three bytes but two points, so
        // "%5s" lays out "xx" and gets three characters of padding.
        const std::size_t points = CountCodePoints(text);
        const std::string standIn(points, 'x');
        std::string field;
        if (!AppendRuntimeFormat(runtime, field, "%" + c.flags + WidthPart(c) + "s", widthOnly, standIn.c_str(),
                                 points + (Room() - textUnits))) {
            return false;
        }
        const std::size_t padding = field.size() - std::min(field.size(), points);
        const std::size_t from = out.size();
        if (padding == 0) {
            // Padding never starts with 'x', so an 'x' in front means left alignment, whether from
            // a '-' flag or a negative '*' width; the padding then follows the text.
            out += text;
        } else if (field[0] == 'x') {
            out += text;
            out.append(field, points, padding);
        } else {
            out.append(field, 0, padding);
            out += text;
        }
        return Counted(from);
    }

    std::string& out;
    Arguments args;
    const std::size_t limit;
    const LineFormatter runtime;
    // Length of the message so far in the units of `limit`; Counted is the only place that changes
    // it, so each append must be followed by it.
    std::size_t units = 0;
};

template <typename Char>
bool Format(std::string& message, const Char* format, va_list args, std::size_t limit, LineFormatter runtime) {
    // Text from an earlier use must go, as it would be in the message without being counted. After
    // a false result the string may hold an incomplete message.
    message.clear();
    MessageWriter<Char> writer(message, args, limit, runtime);
    return writer.Run(format);
}

}  // namespace

bool FormatLogMessage(std::string& message, const char* format, va_list args, std::size_t limit,
                      LineFormatter runtime) {
    return Format(message, format, args, limit, runtime);
}

bool FormatLogMessage(std::string& message, const wchar_t* format, va_list args, std::size_t limit,
                      LineFormatter runtime) {
    // The wide format selects the wide writer, so `limit` is in UTF-16 units here although
    // `message` is UTF-8 and may hold more bytes than that.
    return Format(message, format, args, limit, runtime);
}

}  // namespace QvZrbLogging
