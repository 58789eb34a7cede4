// Bytes → the text of a log message's arguments, as the logger writes it (the notification text
// of "Unexpected json: %hs", a setting's value, an exception's message). The first byte chooses
// how the rest is read: as narrow text, as 16-bit units of wide text, or through a width and a
// precision; bit 7 gives a small message limit. Checked: the message is well-formed UTF-8 with
// no control character, the format's own text stands around the argument, narrow and wide
// formats agree, the limit is kept exactly, well-formed text without controls comes out as it
// went in, and the escapes are those of the documented rule for what the text holds.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "logging/LogMessageFormat.h"
#include "logging/LogText.h"
#include "tests/native/WindowsPrintf.h"

using namespace QvZrbLogging;

namespace {

// The next code point of well-formed UTF-8 at `at`, or -1 when the text is not well formed there.
long NextCodePoint(const std::string& text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned first = byte(at);
    if (first < 0x80) return static_cast<long>(text[at++] & 0x7F);
    const int length = first >= 0xF8 ? 0 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return -1;
    unsigned long value = first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return -1;
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    at += length;
    return static_cast<long>(value);
}

bool IsControl(long c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Well formed and free of control characters.
bool IsPlainUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const long c = NextCodePoint(text, at);
        if (c < 0 || IsControl(c)) return false;
    }
    return true;
}

// The rule, written out again: a control character as \r, \n, \t or \u and four digits.
std::string Escaped(const std::string& kept) {
    std::string out;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t from = at;
        const long c = NextCodePoint(kept, at);
        FUZZ_CHECK(c >= 0, "kept text is not well formed at byte %zu", from);
        if (!IsControl(c)) {
            out.append(kept, from, at - from);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04lx", c);
            out += escape;
        }
    }
    return out;
}

template <typename Char>
bool Message(std::string& message, std::size_t limit, const Char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fits = FormatLogMessage(message, format, args, limit, &native_log::WindowsRuntimeFormat);
    va_end(args);
    return fits;
}

void CheckNarrow(const std::string& text, std::size_t limit) {
    std::string kept;
    AppendUtf8Text(kept, text.data(), text.size(), ControlCharacters::Keep);
    const std::string body = Escaped(kept);
    std::string narrow, wide;
    const bool narrowFits = Message(narrow, limit, "[%s]", text.c_str());
    const bool wideFits = Message(wide, limit, L"[%hs]", text.c_str());
    FUZZ_CHECK(narrowFits == (body.size() + 2 <= limit), "%zu bytes against a limit of %zu", body.size() + 2, limit);
    FUZZ_CHECK(wideFits == (CountUtf16Units(body) + 2 <= limit), "%zu units against a limit of %zu",
               CountUtf16Units(body) + 2, limit);
    if (!narrowFits) return;
    FUZZ_CHECK(narrow == "[" + body + "]", "the message is not the argument's text by the rule");
    FUZZ_CHECK(IsPlainUtf8(body), "the message holds a control character or ill-formed UTF-8");
    if (wideFits) FUZZ_CHECK(wide == narrow, "narrow and wide formats disagree");
    if (IsPlainUtf8(text)) FUZZ_CHECK(body == text, "plain text did not come out as it went in");
}

// The UTF-16 units of well-formed UTF-8 text.
std::u16string Utf16(const std::string& text) {
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        const long c = NextCodePoint(text, at);
        FUZZ_CHECK(c >= 0, "kept text is not well formed");
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

bool HasLoneSurrogate(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            return true;
        }
    }
    return false;
}

void CheckWide(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit != 0) units += unit;
    }
    // UTF-16 units: well formed out, and back to the same units when they were well formed in.
    std::string kept16;
    AppendUtf16Text(kept16, units.data(), units.size(), ControlCharacters::Keep);
    const std::u16string back = Utf16(kept16);
    FUZZ_CHECK(CountUtf16Units(kept16) == back.size(), "%zu units counted, %zu there", CountUtf16Units(kept16),
               back.size());
    if (!HasLoneSurrogate(units)) FUZZ_CHECK(back == units, "well-formed UTF-16 did not come back as it went in");

    // The same units as wide text (UTF-16 or UTF-32 as wchar_t is), through both formats.
    const std::wstring wide(units.begin(), units.end());
    std::string kept;
    AppendWideText(kept, wide.data(), wide.size(), ControlCharacters::Keep);
    const std::string body = Escaped(kept);
    std::string fromWide, fromNarrow;
    const bool wideFits = Message(fromWide, limit, L"<%s>", wide.c_str());
    const bool narrowFits = Message(fromNarrow, limit, "<%ls>", wide.c_str());
    FUZZ_CHECK(narrowFits == (body.size() + 2 <= limit), "%zu bytes against a limit of %zu", body.size() + 2, limit);
    FUZZ_CHECK(wideFits == (CountUtf16Units(body) + 2 <= limit), "%zu units against a limit of %zu",
               CountUtf16Units(body) + 2, limit);
    if (!wideFits) return;
    FUZZ_CHECK(fromWide == "<" + body + ">", "the message is not the wide argument's text by the rule");
    FUZZ_CHECK(IsPlainUtf8(body), "the message holds a control character or ill-formed UTF-8");
    if (narrowFits) FUZZ_CHECK(fromNarrow == fromWide, "narrow and wide formats disagree on wide text");
}

void CheckField(const std::string& text, std::size_t limit) {
    std::string message;
    if (!Message(message, limit, "%-12.7s|%9s|%.*s", text.c_str(), text.c_str(), 3, text.c_str())) return;
    FUZZ_CHECK(message.size() <= limit, "%zu bytes against a limit of %zu", message.size(), limit);
    std::size_t bar = message.find('|');
    FUZZ_CHECK(bar != std::string::npos, "the format's own bar is gone");
    for (std::size_t at = 0; at < message.size();) {
        const long c = NextCodePoint(message, at);
        FUZZ_CHECK(c >= 0 && !IsControl(c), "a control character or ill-formed UTF-8 in a field");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = (data[0] & 0x80) ? 1 + data[0] % 64 : 65535;
    const std::uint8_t* rest = data + 1;
    const std::size_t length = size - 1;
    std::string text(reinterpret_cast<const char*>(rest), length);
    text = text.substr(0, text.find('\0'));  // a narrow argument ends at its first zero byte
    switch (data[0] % 3) {
        case 0: CheckNarrow(text, limit); break;
        case 1: CheckWide(rest, length, limit); break;
        default: CheckField(text, limit); break;
    }
    return 0;
}
