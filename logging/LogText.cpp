/*
 * Decodes UTF-8, UTF-16 or UTF-32 input one code point at a time and appends it as UTF-8 to the
 * caller's string. The decoders replace ill-formed input, and AppendCodePoint then chooses between
 * an escape and the plain encoding. The counters rely on well-formed text: they look at the form
 * of single bytes and check no sequence.
 */
#include "logging/LogText.h"

#include <cstdint>

namespace QvZrbLogging {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Expects a code point already checked: no surrogate, nothing above U+10FFFF. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendEncoded(std::string& out, char32_t c) {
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

void AppendEscape(std::string& out, char32_t c) {
    switch (c) {
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    // Two digits are enough because control characters end at U+009F.
    static const char kDigits[] = "0123456789abcdef";
    out += "\\u00";
    out += kDigits[(c >> 4) & 0xF];
    out += kDigits[c & 0xF];
}

void AppendCodePoint(std::string& out, char32_t c, ControlCharacters controls) {
    if (controls == ControlCharacters::Escape && IsControl(c)) {
        AppendEscape(out, c);
    } else {
        AppendEncoded(out, c);
    }
}

// A lead byte: how many continuation bytes follow, the bits it carries and the range the first
// continuation byte must lie in (which rules out overlong forms, surrogates and values above
// U+10FFFF). False for a byte that cannot begin a multi-byte sequence.
bool ReadLead(unsigned char lead, std::size_t& continuations, char32_t& bits, unsigned char& lowest,
              unsigned char& highest) {
    lowest = 0x80;
    highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        bits = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        bits = lead & 0x0F;
        // After E0 a byte below A0 would encode a value under U+0800, which has a shorter form;
        // after ED a byte above 9F would give a surrogate.
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        bits = lead & 0x07;
        // F0 followed by less than 90 would stay below U+10000, and F4 followed by more than 8F
        // would pass U+10FFFF.
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        return false;
    }
    return true;
}

template <typename Unit>
void AppendUtf16Units(std::string& out, const Unit* text, std::size_t length, ControlCharacters controls) {
    std::size_t i = 0;
    while (i < length) {
        const char32_t unit = static_cast<std::uint16_t>(text[i]);
        char32_t c = unit;
        ++i;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            // At the end of the text 0 takes the place of the next unit and fails the
            // low-surrogate test. A unit that fails it is not consumed: D83D 0041 gives U+FFFD,
            // then A.
            const char32_t next = i < length ? static_cast<std::uint16_t>(text[i]) : 0;
            if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                // In hexadecimal, D83D DE00 gives 10000 + F400 + 200 = U+1F600.
                c = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        }
        AppendCodePoint(out, c, controls);
    }
}

template <typename Unit>
void AppendUtf32Units(std::string& out, const Unit* text, std::size_t length, ControlCharacters controls) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // A negative wchar_t becomes a huge char32_t and is caught by the upper bound.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
        AppendCodePoint(out, c, controls);
    }
}

}  // namespace

void AppendUtf8Text(std::string& out, const char* text, std::size_t length, ControlCharacters controls) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            AppendCodePoint(out, lead, controls);
            ++i;
            continue;
        }
        std::size_t continuations = 0;
        char32_t c = 0;
        unsigned char lowest = 0, highest = 0;
        if (!ReadLead(lead, continuations, c, lowest, highest)) {
            AppendEncoded(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        // E2 82 41 stops at 41 with one continuation byte still owed, so it gives one U+FFFD and
        // then A.
        for (; continuations > 0 && next < length; --continuations, ++next) {
            if (bytes[next] < lowest || bytes[next] > highest) break;
            c = (c << 6) | (bytes[next] & 0x3F);
            // Only the first continuation byte has a narrowed range; later ones may be anything
            // from 80 to BF.
            lowest = 0x80;
            highest = 0xBF;
        }
        // A broken sequence: the bytes read so far are one replacement; the byte that broke it
        // is read again as the start of what follows.
        AppendCodePoint(out, continuations == 0 ? c : kReplacement, controls);
        // At least i + 1, so the loop advances even when the first continuation byte is refused.
        i = next;
    }
}

void AppendUtf16Text(std::string& out, const char16_t* text, std::size_t length, ControlCharacters controls) {
    AppendUtf16Units(out, text, length, controls);
}

void AppendWideText(std::string& out, const wchar_t* text, std::size_t length, ControlCharacters controls) {
    if (sizeof(wchar_t) == 2) {
        AppendUtf16Units(out, text, length, controls);
    } else {
        AppendUtf32Units(out, text, length, controls);
    }
}

std::size_t CountCodePoints(const std::string& utf8, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::size_t CountUtf16Units(const std::string& utf8, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from; i < utf8.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) ++count;
        // F0 9F 98 80 counts two at its first byte and nothing for the rest.
        if (byte >= 0xF0) ++count;  // a supplementary code point: a surrogate pair
    }
    return count;
}

}  // namespace QvZrbLogging
