#pragma once
// The commands of a command-line tool in one table: each row names a command, the arguments it
// takes and what it does, and the same row is both its line of the usage text and what picks it
// from a command line, so the two cannot drift apart.
#include <initializer_list>
#include <string>
#include <vector>

namespace standin {

class CommandTable {
public:
    // What a command is run with.
    struct Call {
        const std::string& name;                 // the name it was called by
        const std::vector<std::string>& values;  // the arguments after the name
        const std::wstring& directory;           // the state directory it works on
    };

    struct Command {
        // The names that run it, "connect | disconnect" for two.
        const char* names;
        // One word a value for each argument ("NAME N": two); "[--all]": that word or nothing.
        const char* arguments;
        // Its line of the usage text; each "\n" starts a continuation line under the first.
        const char* summary;
        // The tool's exit code.
        int (*run)(const Call& call);
    };

    CommandTable(const char* heading, std::initializer_list<Command> commands);

    // The command called `name` that takes `values`; null when none does.
    const Command* find(const std::string& name, const std::vector<std::string>& values) const;

    // The heading, then a line for each command: its names and arguments, then its summary from
    // column 30, or three spaces after names and arguments too wide for that.
    std::string usage() const;

private:
    std::string heading_;
    std::vector<Command> commands_;
};

}  // namespace standin
