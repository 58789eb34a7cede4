/*
 * Turns the text of a fault into its library, function, phase, range of calls and error code, and
 * back again. Parse cuts the text down from the outside: the names before the equals sign, the
 * error from the end, the phase from the front, until only call numbers are left. It fills a local
 * object and assigns it at the very end, so a refused text leaves the caller's fault unchanged.
 */
#include "tests/faults/FaultOption.h"

#include <cctype>

namespace fault_sweeps {
namespace {

// A decimal number of at most 10 digits up to `highest`, the whole of `text`.
bool ParseNumber(const std::string& text, unsigned long highest, unsigned long& number) {
    // Ten digits stay far below the 64-bit limit, so value cannot overflow before it is compared:
    // 4294967296 is read in full and then refused.
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        // isdigit is undefined for negative values, which a plain char can have, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > highest) return false;
    number = static_cast<unsigned long>(value);
    return true;
}

bool Fail(std::string& problem, const std::string& text, const char* why) {
    problem = "bad fault \"" + text + "\": " + why;
    return false;
}

}  // namespace

bool FaultOption::Parse(const std::string& text, FaultOption& fault, std::string& problem) {
    FaultOption parsed;
    const std::size_t bang = text.find('!');
    const std::size_t equals = text.find('=');
    // With the exclamation mark first, the length of the function name below cannot drop under
    // zero.
    if (bang == std::string::npos || equals == std::string::npos || bang > equals)
        return Fail(problem, text, "expected DLL!FUNCTION=[PHASE:]FIRST[-LAST|+][/ERROR]");
    parsed.dll = text.substr(0, bang);
    parsed.function = text.substr(bang + 1, equals - bang - 1);
    if (parsed.dll.empty() || parsed.function.empty()) return Fail(problem, text, "no library or no function");

    // For KERNEL32.dll!WriteFile=notify:1+/112 this holds notify:1+/112, then notify:1+ without
    // the error, then 1+ without the phase.
    std::string calls = text.substr(equals + 1);
    const std::size_t slash = calls.find('/');
    if (slash != std::string::npos) {
        if (!ParseNumber(calls.substr(slash + 1), 0xFFFFFFFFul, parsed.error))
            return Fail(problem, text, "the error code is not a decimal number up to 4294967295");
        calls.resize(slash);
    }
    const std::size_t colon = calls.find(':');
    if (colon != std::string::npos) {
        if (!ParsePhase(calls.substr(0, colon), parsed.phase))
            return Fail(problem, text,
                        "unknown phase (create, initialize, startup, notify, message, stop, destroy, unload)");
        parsed.phaseRelative = true;
        calls.erase(0, colon + 1);
    }
    const std::size_t dash = calls.find('-');
    bool fromOn = !calls.empty() && calls.back() == '+';
    if (fromOn) calls.pop_back();
    const std::string firstText = dash == std::string::npos ? calls : calls.substr(0, dash);
    if (!ParseNumber(firstText, kMaxCall, parsed.first) || parsed.first == 0)
        return Fail(problem, text, "the first call is not a number from 1 to 1000000000");
    if (dash != std::string::npos) {
        if (fromOn) return Fail(problem, text, "a range cannot also last");
        if (!ParseNumber(calls.substr(dash + 1), kMaxCall, parsed.last) || parsed.last < parsed.first)
            return Fail(problem, text, "the last call is not a number from the first call to 1000000000");
    } else {
        // 3-7 gives calls 3 to 7, a plain 3 gives first and last 3, and 3+ sets last to kLasting.
        parsed.last = fromOn ? kLasting : parsed.first;
    }
    fault = parsed;
    return true;
}

// Writes 3/5 for one call with error 5, 3-7/5 for a range and 3+/5 for a lasting fault. The error
// is written even if the parsed text left it out.
std::string FaultOption::Text() const {
    std::string text = dll + "!" + function + "=";
    if (phaseRelative) text += std::string(PhaseName(phase)) + ":";
    text += std::to_string(first);
    if (last == kLasting) {
        text += "+";
    } else if (last != first) {
        text += "-" + std::to_string(last);
    }
    return text + "/" + std::to_string(error);
}

}  // namespace fault_sweeps
