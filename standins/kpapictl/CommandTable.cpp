/*
 * Matches a command's name and values against a table and prints the same table as aligned usage
 * text. An entry must fit in both name and values, so entries may share a name and differ in
 * arguments; the first fit in table order wins.
 */
#include "standins/kpapictl/CommandTable.h"

namespace standin {
namespace {

constexpr std::size_t kSummaryColumn = 30;
constexpr std::size_t kIndent = 2;
constexpr std::size_t kLeastGap = 3;

// Empty text gives no parts, so a command without arguments takes no values.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool isCalled(const CommandTable::Command& command, const std::string& name) {
    for (const std::string& candidate : split(command.names, " | "))
        if (candidate == name) return true;
    return false;
}

// Each plain word of the arguments takes one value; a word in brackets is that word or nothing.
bool takes(const CommandTable::Command& command, const std::vector<std::string>& values) {
    // With "name [raw]", the values "a" and "a raw" fit; "a b" leaves one value unused and is
    // refused.
    std::size_t next = 0;
    for (const std::string& word : split(command.arguments, " ")) {
        if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
            if (next < values.size() && values[next] == word.substr(1, word.size() - 2)) ++next;
        } else if (next < values.size()) {
            ++next;
        } else {
            return false;
        }
    }
    return next == values.size();
}

std::string synopsis(const CommandTable::Command& command) {
    std::string text = command.names;
    if (*command.arguments != '\0') text += std::string(" ") + command.arguments;
    return text;
}

}  // namespace

CommandTable::CommandTable(const char* heading, std::initializer_list<Command> commands)
    : heading_(heading), commands_(commands) {}

// The result points into the table and is valid while the table lives.
const CommandTable::Command* CommandTable::find(const std::string& name, const std::vector<std::string>& values) const {
    for (const Command& command : commands_)
        if (isCalled(command, name) && takes(command, values)) return &command;
    return nullptr;
}

std::string CommandTable::usage() const {
    std::string text = heading_;
    const std::string continuation = "\n" + std::string(kSummaryColumn, ' ');
    for (const Command& command : commands_) {
        const std::string left = std::string(kIndent, ' ') + synopsis(command);
        text += left;
        // A left part of 12 characters gets 18 spaces, so its summary starts at column 30. One of
        // 28 gets the least gap of 3 and pushes its summary to column 31.
        text.append(left.size() + kLeastGap > kSummaryColumn ? kLeastGap : kSummaryColumn - left.size(), ' ');
        for (const char* c = command.summary; *c != '\0'; ++c)
            if (*c == '\n')
                text += continuation;
            else
                text += *c;
        text += '\n';
    }
    return text;
}

}  // namespace standin
