// kpapictl: what it writes is what the stand-ins read, what it prints of the driver, and clear
// refusals of bad input.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/KIV2Api.h"
#include "platform/KPApi.h"
#include "standins/common/StandinFiles.h"
#include "standins/tests/StandinTestSupport.h"

using nlohmann::json;
using standin_test::runCtl;
using standin_test::StateDirectoryTest;

namespace {

// Callback for the registration record that accepts every call. It writes two 32-bit zeros, so the
// caller's output must have room for at least two values.
std::int32_t __stdcall quiet(void*, std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t* out) {
    out[0] = out[1] = 0;
    return 0;
}

class Kpapictl : public StateDirectoryTest {};

}  // namespace

TEST_F(Kpapictl, SettingsWrittenByTheToolAreReadByThePlatform) {
    // The lowest 32-bit integer, to show that the tool's range check includes its lower end; the
    // bad-input test tries 2147483648, one past the upper end.
    ASSERT_EQ(runCtl({"set-int", "kp.prop.kiv.isolation.en", "-2147483648"}).exitCode, 0u);
    ASSERT_EQ(runCtl({"set-string", "kp.s", "caf\xC3\xA9"}).exitCode, 0u);
    ASSERT_EQ(runCtl({"set-json", "kp.prop.kiv.isolation.domains", "[\"x.org\", \"y.org\"]"}).exitCode, 0u);
    ASSERT_EQ(runCtl({"set-raw", "kp.raw", "[1,"}).exitCode, 0u);
    json many = json::array();
    // The names take 13 to 16 characters each, and the dumped array comes to 93891 characters. A
    // Windows command line holds at most 32767, so the list has to travel in a file.
    for (int i = 0; i < 5000; ++i) many.push_back("host" + std::to_string(i) + ".example");
    ASSERT_TRUE(standin::replaceFile(file(L"list.json"), many.dump()));
    ASSERT_EQ(runCtl({"set-json-file", "kp.many", qv::base::Utf16ToUtf8(file(L"list.json"))}).exitCode, 0u);
    void* block = nullptr;
    ASSERT_EQ(QVKP_GetSettingMultiString("kp.many", &block), 0);
    EXPECT_EQ(QVKP_MultiStringCount(block), 5000u) << "longer than a command line can carry";
    QVKP_FreeMemory(0, block);
    std::int32_t number = 0;
    EXPECT_EQ(QVKP_GetSettingInt("kp.prop.kiv.isolation.en", &number), 0);
    EXPECT_EQ(number, INT32_MIN);
    wchar_t* text = nullptr;
    ASSERT_EQ(QVKP_GetSettingString("kp.s", &text), 0);
    EXPECT_STREQ(text, L"caf\u00E9");
    QVKP_FreeMemory(0, text);
    char* raw = nullptr;
    ASSERT_EQ(QVKP_QuerySettingValue("kp.raw", &raw), 0);
    EXPECT_STREQ(raw, "[1,");
    QVKP_FreeMemory(0, raw);

    const auto got = runCtl({"get", "kp.prop.kiv.isolation.domains"});
    EXPECT_EQ(got.exitCode, 0u);
    // The value was given with a space after the comma and is printed without it: the tool prints
    // the stored JSON in compact form, not the text it was given.
    EXPECT_EQ(got.out, "[\"x.org\",\"y.org\"]\n");
    // From here the direction is reversed: the platform writes and the tool, a separate process,
    // reads.
    ASSERT_EQ(QVKP_SetSettingInt("kp.current_user.prop.kiv2.dns.isolation.en", 1), 0);
    EXPECT_EQ(runCtl({"get", "kp.current_user.prop.kiv2.dns.isolation.en"}).out, "1\n");
    ASSERT_EQ(runCtl({"delete", "kp.s"}).exitCode, 0u);
    EXPECT_EQ(runCtl({"get", "kp.s"}).exitCode, 1u);
}

TEST_F(Kpapictl, FaultsAndControlValuesReachTheStandins) {
    ASSERT_EQ(runCtl({"fault", "GetSettingInt", "13"}).exitCode, 0u);
    ASSERT_EQ(runCtl({"control-set", "core", "configureResult", "0"}).exitCode, 0u);
    std::int32_t number;
    // "x" is never stored, so the store's own answer would be the not-found status 2. Because 13
    // differs from it, the check can tell the fault from the store.
    EXPECT_EQ(QVKP_GetSettingInt("x", &number), 13);
    ASSERT_EQ(runCtl({"fault", "GetSettingInt", "0"}).exitCode, 0u);
    EXPECT_EQ(QVKP_GetSettingInt("x", &number), 2) << "cleared: the store answers again (not found)";

    KIV2RegistrationRecord record = KIV2Registration(quiet, nullptr, nullptr);
    void* core = KIV2RegisterPlugin(&record);
    ASSERT_NE(core, nullptr);
    // The last three bytes are the characters a, . and b. The tool's output shows them twice, as
    // "a.b" in the summary line and as 61 2E 62 in the hex dump.
    std::uint8_t bytes[] = {0xCD, 0x00, 0x01, 0x91, 0xA3, 'a', '.', 'b'};
    KIV2Buffer blob{bytes, sizeof bytes};
    EXPECT_EQ(KIV2ConfigureDriver(core, 20101, &blob), 0);
    KIV2RemovePlugin(core);

    // The plugin is already removed and the tool runs in its own process, so what it prints must
    // come from a record kept outside this process's memory.
    const auto shown = runCtl({"driver"});
    EXPECT_EQ(shown.exitCode, 0u);
    EXPECT_EQ(shown.out,
              "#1 code 20101 result 0 isolation on domains 1 [\"a.b\"]\n  bytes 8: CD 00 01 91 A3 61 2E 62\n");
}

TEST_F(Kpapictl, BadInputGetsAMessageAndANonZeroExit) {
    // kpapictl's exit codes: a missing setting or record, and a command line it cannot use.
    constexpr DWORD kExitNotFound = 1;
    constexpr DWORD kExitUsage = 2;
    struct Case {
        std::vector<std::string> args;
        DWORD exitCode;
        // Text that must occur somewhere in the error output; the rest of the output is free to
        // differ.
        const char* message;
    };
    // The number cases cover a trailing letter ("12x" is refused as a whole, not read as 12) and
    // 2147483648, one more than the largest 32-bit integer.
    const Case cases[] = {
        {{}, kExitUsage, "no command"},
        {{"frobnicate"}, kExitUsage, "unknown command"},
        {{"set-int", "a"}, kExitUsage, "wrong number of arguments"},
        {{"set-int", "a", "12x"}, kExitUsage, "not a 32-bit integer"},
        {{"set-int", "a", "2147483648"}, kExitUsage, "not a 32-bit integer"},
        {{"set-json", "a", "{oops"}, kExitUsage, "not valid JSON"},
        {{"fault", "GetSettingInt", "many"}, kExitUsage, "not a 32-bit status"},
        {{"control-set", "nowhere", "k", "1"}, kExitUsage, "unknown section"},
        {{"notify-file", "Z:\\no\\such\\file"}, kExitUsage, "cannot read"},
        {{"set-json-file", "a", "Z:\\no\\such\\file"}, kExitUsage, "cannot read"},
        {{"--state"}, kExitUsage, "--state needs a directory"},
        {{"get", "absent"}, kExitNotFound, "no setting absent"},
        {{"driver"}, kExitNotFound, "has not been configured"},
    };
    for (const Case& c : cases) {
        const auto result = runCtl(c.args);
        // The first case has no arguments, so args[0] must not be touched for it.
        EXPECT_EQ(result.exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // The directory starts out empty, so a setting stored by one of the refused set commands would
    // show up here as text.
    EXPECT_EQ(readText(L"settings.json"), "") << "nothing was written";
}

namespace {

// A command line of the usage text: the command's names ("connect | disconnect" is two) and its
// arguments, words in capitals for values and "[--all]" for an optional literal.
struct UsageLine {
    std::vector<std::string> names;
    std::vector<std::string> values;
    // Kept without the brackets: "[--all]" is stored as "--all", ready to be passed as an
    // argument.
    std::vector<std::string> literals;
};

// Splits at spaces; a run of several spaces yields no empty words, and a text of spaces alone
// yields an empty list.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        // The last word has no space after it; the minimum turns "not found" into the end of the
        // text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The lines "  SYNOPSIS  SUMMARY" of the usage text; continuation lines of a summary start with
// more spaces and name no command.
std::vector<UsageLine> usageLines(const std::string& usage) {
    std::vector<UsageLine> lines;
    std::size_t start = 0;
    while (start < usage.size()) {
        // A last line without a newline ends at the end of the text; start then lies past the end
        // and the loop stops.
        const std::size_t end = std::min(usage.find('\n', start), usage.size());
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        // Only lines with exactly two leading spaces name a command. The length test comes first
        // so that line[2] exists when it is read.
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        UsageLine parsed;
        bool afterName = false;
        // The synopsis runs from column 2 to the next double space. In "  get NAME  Prints" the
        // gap is at 10, so 10 - 2 = 8 characters, "get NAME", are taken. Without a gap the length
        // is huge and substr stops at the end of the line.
        for (const std::string& word : words(line.substr(2, line.find("  ", 2) - 2))) {
            // A bar announces another name, so the next word is taken as a name and not as a
            // value. The values and literals of the line then belong to all its names.
            if (word == "|") {
                afterName = false;
            } else if (!afterName) {
                parsed.names.push_back(word);
                afterName = true;
            } else if (word.front() == '[') {
                parsed.literals.push_back(word.substr(1, word.size() - 2));
            } else {
                parsed.values.push_back(word);
            }
        }
        lines.push_back(parsed);
    }
    return lines;
}

// Runs every command line, a few processes at a time.
std::vector<standin_test::CtlResult> runAll(const std::vector<std::vector<std::string>>& commandLines) {
    // Sized before the threads start: each thread writes only its own elements, so no lock is
    // needed, and results[i] belongs to commandLines[i] whichever process ends first.
    std::vector<standin_test::CtlResult> results(commandLines.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> runners;
    for (int i = 0; i < 6; ++i)
        runners.emplace_back([&] {
            // The atomic increment gives each index to one thread only. A thread stops when it
            // draws an index past the end.
            for (std::size_t n; (n = next++) < commandLines.size();) results[n] = runCtl(commandLines[n]);
        });
    // The threads use the locals of this function by reference, so all of them must have ended
    // before it returns.
    for (auto& runner : runners) runner.join();
    return results;
}

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

TEST_F(Kpapictl, EveryCommandOfTheUsageIsTakenWithItsArgumentsAndNoMore) {
    const auto help = runCtl({"help"});
    ASSERT_EQ(help.exitCode, 0u);
    EXPECT_EQ(runCtl({"--help"}).out, help.out);
    const auto refused = runCtl({"state", "extra"});
    EXPECT_EQ(refused.exitCode, 2u);
    // stderr is a text stream: its line ends are CR LF.
    EXPECT_EQ(withoutCarriageReturns(refused.err),
              "kpapictl: unknown command or wrong number of arguments: state\n" + help.out)
        << "a refused command line is answered with the same usage text";

    const std::vector<UsageLine> lines = usageLines(help.out);
    // If no lines were recognised, the loops below would have nothing to check and the test would
    // pass; this stops it first.
    ASSERT_GE(lines.size(), 2u) << help.out;
    // Each command with the arguments its line names (the placeholders themselves are the values:
    // a command may refuse them, but as values), then with one more and one fewer.
    std::vector<std::vector<std::string>> taken, notTaken;
    // For a line "cmd A B [--x]" the accepted forms are "cmd A B" and "cmd A B --x", and the
    // refused ones "cmd A B extra" and "cmd A".
    for (const UsageLine& line : lines) {
        for (const std::string& name : line.names) {
            std::vector<std::string> args{name};
            args.insert(args.end(), line.values.begin(), line.values.end());
            taken.push_back(args);
            for (const std::string& literal : line.literals) {
                taken.push_back(args);
                taken.back().push_back(literal);
            }
            notTaken.push_back(args);
            notTaken.back().push_back("extra");
            // A command without values has no shorter form, since dropping its last word would
            // drop the command itself.
            if (!line.values.empty()) notTaken.emplace_back(args.begin(), args.end() - 1);
        }
    }
    const std::string refusal = "unknown command or wrong number of arguments: ";
    // The exit codes are not checked here, because a command may well reject a placeholder as a
    // value. Only the complaint about the number of arguments must be absent.
    const auto takenResults = runAll(taken);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(takenResults[i].err.find(refusal), std::string::npos)
            << taken[i][0] << " with " << taken[i].size() - 1 << " arguments: " << takenResults[i].err;
    const auto notTakenResults = runAll(notTaken);
    for (std::size_t i = 0; i < notTaken.size(); ++i) {
        EXPECT_EQ(notTakenResults[i].exitCode, 2u) << notTaken[i][0];
        // The refusal has to name the command that was given, so an answer meant for another
        // command would not pass.
        EXPECT_NE(notTakenResults[i].err.find(refusal + notTaken[i][0]), std::string::npos)
            << notTaken[i][0] << " with " << notTaken[i].size() - 1 << " arguments: " << notTakenResults[i].err;
    }
}
