#include "logging/LogLine.h"

#include <cstring>
#include <vector>

namespace QvZrbLogging {
namespace {

// Fixed part of a line: "YYYY-MM-DD hh:mm:ss.mmm [pppppppp.tttttttt] MM: " + CR LF + NUL is 51
// bytes when both ids need eight hex digits; keep a margin so that no line is ever cut.
constexpr std::size_t kLineOverhead = 64;
constexpr char kAnonymousNamespace[] = "`anonymous-namespace'";
constexpr std::size_t kAnonymousNamespaceLength = sizeof(kAnonymousNamespace) - 1;

}  // namespace

bool FormatterFits(int result, std::size_t size) { return result >= 0 && static_cast<std::size_t>(result) < size; }

std::string LogTagPrefix(const char* tag) {
    if (tag == nullptr || *tag == '\0') return {};
    std::string text(tag);
    if (text.size() >= kAnonymousNamespaceLength &&
        text.compare(0, kAnonymousNamespaceLength, kAnonymousNamespace) == 0) {
        text.erase(0, kAnonymousNamespaceLength);
    }
    // Compiler-generated lambda names carry a number and the call operator: keep "<lambda>".
    if (text.size() > 2 && text.size() >= 8 && text.compare(text.size() - 2, 2, "()") == 0) {
        std::size_t at = text.find("<lambda_");
        if (at != std::string::npos && at < text.size() - 7) {
            text.erase(at + 7);
            text += '>';
        }
    }
    text += ": ";
    return text;
}

std::string FormatLogLine(const LogTime& time, unsigned processId, unsigned threadId, const char* mark,
                          const std::string& prefix, const char* message, LineFormatter formatter) {
    std::vector<char> line(prefix.size() + std::strlen(message) + kLineOverhead);
    const int written =
        formatter(line.data(), line.size(), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04x.%04x] %s: %s%s\r\n", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond, processId, threadId,
                  mark, prefix.c_str(), message);
    // Only a result that lies inside the buffer says where the text ends.
    if (written <= 0 || !FormatterFits(written, line.size())) return {};
    return std::string(line.data(), static_cast<std::size_t>(written));
}

}  // namespace QvZrbLogging
