// A tool's command table: which row a command line picks, and the usage text the same rows make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standins/kpapictl/CommandTable.h"

using standin::CommandTable;

namespace {

// Runs lookups against a small table whose four handlers return 1 to 4, so the number that comes
// back tells which row was picked. The rows are built once in table and shared by both tests: one
// goes through picked to check names and arguments, the other compares the whole usage text.
int first(const CommandTable::Call&) { return 1; }
int second(const CommandTable::Call&) { return 2; }
int third(const CommandTable::Call&) { return 3; }
int fourth(const CommandTable::Call&) { return 4; }

// Each row brings a shape of its own: no arguments, two required ones, two names with an optional
// word and a summary of three lines, and a row too wide for the summary column.
const CommandTable& table() {
    static const CommandTable commands("usage: tool COMMAND\n",
                                       {
                                           {"show", "", "print it", first},
                                           {"put", "NAME VALUE", "store VALUE as NAME", second},
                                           {"up | down", "[--all]", "move\none way\nor the other", third},
                                           {"a-rather-long-name", "ARGUMENT1", "too wide for the column", fourth},
                                       });
    return commands;
}

// What `find` picked: the row's answer when run, 0 when it picked none.
int picked(const std::string& name, const std::vector<std::string>& values) {
    const CommandTable::Command* command = table().find(name, values);
    if (command == nullptr) return 0;
    // No handler here reads the directory, but Call needs an object to refer to.
    const std::wstring directory;
    return command->run({name, values, directory});
}

}  // namespace

TEST(CommandTable, ACommandLineTakesTheRowOfItsNameWithItsArguments) {
    struct Case {
        std::string name;
        std::vector<std::string> values;
        int row;  // 0: none
    };
    // A name has to match whole, so neither "sho" nor the full column text "up | down" finds a
    // row. Required arguments are matched by count, whatever their text, while the optional word
    // has to be spelled exactly and may come once.
    const Case cases[] = {
        {"show", {}, 1},
        {"show", {"x"}, 0},
        {"put", {"n", "v"}, 2},
        {"put", {"n"}, 0},
        {"put", {"n", "v", "w"}, 0},
        {"put", {"", ""}, 2},  // an empty argument is still an argument
        {"up", {}, 3},
        {"down", {}, 3},
        {"down", {"--all"}, 3},
        {"down", {"--al"}, 0},
        {"down", {"--all", "--all"}, 0},
        {"up | down", {}, 0},
        {"sho", {}, 0},
        {"", {}, 0},
        {"a-rather-long-name", {"1"}, 4},
    };
    // The count of values is printed as well, since several cases share a name.
    for (const Case& c : cases) EXPECT_EQ(picked(c.name, c.values), c.row) << c.name << " " << c.values.size();
}

TEST(CommandTable, TheUsageTextIsMadeOfTheSameRows) {
    // Summaries start after 30 characters: "  show" is 6 wide and gets 24 blanks, and continuation
    // lines get 30. The last row's names and arguments take up 2 + 18 + 1 + 9 = 30 by themselves,
    // leaving no gap, so three blanks follow instead.
    EXPECT_EQ(table().usage(), "usage: tool COMMAND\n"
                               "  show                        print it\n"
                               "  put NAME VALUE              store VALUE as NAME\n"
                               "  up | down [--all]           move\n"
                               "                              one way\n"
                               "                              or the other\n"
                               "  a-rather-long-name ARGUMENT1   too wide for the column\n");
}
