/*
 * Checks File and Path by what they return and by what is on disk afterwards, using real files in
 * temporary folders. The File tests cover opening, refusing, appending and asking for the end, and
 * close the handle before reading back what was written. The CreateDirectories tests mostly go
 * through RecordingPath, which overrides the three calls the walk makes for a level: look, remove
 * and make. Its log of those calls shows their order, and its tables stage situations that are
 * hard to produce on a real disk.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logging/filesystem/File.h"
#include "logging/filesystem/Path.h"
#include "logging/tests/LogTestSupport.h"

using namespace QvZrbLogging::FileSystem;
using logging_tests::Exists;
using logging_tests::FileSize;
using logging_tests::IsFolder;
using logging_tests::ReadWholeFile;
using logging_tests::TempFolder;
using logging_tests::WriteFileBytes;

namespace {

// One input of the FileOpen suite. The name becomes the suffix of the test's name, so it must be
// unique and made of letters, digits or underscores. The content is a std::string so that it can
// hold zero bytes.
struct NarrowCase {
    const char* name;
    std::string content;
    bool narrow;
};

class FileOpen : public ::testing::TestWithParam<NarrowCase> {};

// Only the two leading bytes FF FE make a file not narrow. A lone FF, the reversed pair FE FF and
// an empty file all count as narrow. Appending one byte and comparing the whole file shows that
// looking for the mark neither changes the content nor moves where writes go.
TEST_P(FileOpen, KeepsContentAndRecognisesTheUtf16Mark) {
    TempFolder folder;
    const std::wstring path = folder / L"a.log";
    WriteFileBytes(path, GetParam().content);

    File file;
    ASSERT_TRUE(file.Open(path, nullptr));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.IsNarrow(), GetParam().narrow);
    EXPECT_EQ(file.SeekToEnd(), GetParam().content.size());
    EXPECT_TRUE(file.Write("x", 1));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadWholeFile(path), GetParam().content + "x");
}

// The Utf16Mark content gives its length, 4, because a string built from the bare literal would
// stop at the zero byte and hold only FF FE 41.
INSTANTIATE_TEST_SUITE_P(Contents, FileOpen,
                         ::testing::Values(NarrowCase{"Empty", "", true}, NarrowCase{"OneByte", "\xFF", true},
                                           NarrowCase{"Utf16Mark", std::string("\xFF\xFE\x41\x00", 4), false},
                                           NarrowCase{"MarkOnly", "\xFF\xFE", false},
                                           NarrowCase{"BigEndianMark", "\xFE\xFF", true},
                                           NarrowCase{"Text", "line\r\n", true}),
                         [](const ::testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

// A second Open returns true but keeps the first handle and ignores the new path. The absence of
// other.log shows that the path was not even created, and "ab" stays in new.log.
TEST(File, OpenCreatesAMissingFileAndASecondOpenChangesNothing) {
    TempFolder folder;
    const std::wstring path = folder / L"new.log";
    File file;
    ASSERT_TRUE(file.Open(path, nullptr));
    EXPECT_TRUE(Exists(path));
    ASSERT_TRUE(file.Write("ab", 2));
    EXPECT_TRUE(file.Open(folder / L"other.log", nullptr));  // already open: nothing else happens
    EXPECT_FALSE(Exists(folder / L"other.log"));
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), "ab");
}

TEST(File, ClosedFileRefusesEverything) {
    File file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.IsNarrow());
    EXPECT_FALSE(file.Validate());
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.SeekToEnd(), 0u);
    // Neither call returns anything to check here: the test asks only that both can be called when
    // no file was ever opened.
    file.Flush();
    file.Close();
}

TEST(File, OpenFailsInAMissingFolderAndKeepsTheError) {
    TempFolder folder;
    File file;
    // Cleared first, so that the code checked below can't be one left over from an earlier call.
    SetLastError(0);
    EXPECT_FALSE(file.Open(folder / L"missing\\a.log", nullptr));
    // The folder is what is absent, hence the path error and not ERROR_FILE_NOT_FOUND. This check
    // must directly follow Open, since another system call could overwrite the thread's last
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());
}

// A hard link gives one file two equal names, so the refusal can't depend on which name came
// first: once the link exists, the original name is refused as well. The content check shows that
// the refused opens left the file untouched.
TEST(File, SecondHardLinkIsNeverOpened) {
    TempFolder folder;
    const std::wstring original = folder / L"secret.txt";
    const std::wstring link = folder / L"dns.log";
    WriteFileBytes(original, "private");
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), original.c_str(), nullptr)) << GetLastError();

    File file;
    EXPECT_FALSE(file.Open(link, nullptr));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(original, nullptr));  // either name of the pair
    EXPECT_EQ(ReadWholeFile(original), "private");
}

TEST(File, WriteGoesToTheEndWhereverThePositionIs) {
    TempFolder folder;
    const std::wstring path = folder / L"a.log";
    WriteFileBytes(path, "earlier 1\r\nearlier 2\r\n");
    File file;
    ASSERT_TRUE(file.Open(path, nullptr));  // the file check leaves the position at offset 2
    // The file holds 22 bytes, so this line must land at offset 22. Written at offset 2 it would
    // replace "rli" in the first line.
    ASSERT_TRUE(file.Write("x\r\n", 3));
    // Another writer's line: this handle's position stays before it.
    HANDLE other = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    // A handle with FILE_APPEND_DATA but not FILE_WRITE_DATA writes at the end of the file, so
    // these 7 bytes take offsets 25 to 31.
    EXPECT_TRUE(WriteFile(other, "other\r\n", 7, &written, nullptr));
    CloseHandle(other);
    // The first handle's own write ended at 25, but the file now ends at 32. Without a new seek to
    // the end, these 3 bytes would overwrite "oth" of the other writer's line.
    ASSERT_TRUE(file.Write("y\r\n", 3));
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), "earlier 1\r\nearlier 2\r\nx\r\nother\r\ny\r\n");
}

// A file whose handle was opened for writing only, so that reading it fails as a real read does.
class WriteOnlyFile : public File {
public:
    // Puts the handle straight into the inherited member, bypassing Open and its check of the
    // file. The file must already exist, because OPEN_EXISTING creates nothing.
    bool OpenWriteOnly(const std::wstring& path) {
        handle.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return IsOpen();
    }
};

// An empty file counts as ending a line, as there is no half line to finish. A last byte that
// can't be read counts as no line break, whatever it really is.
TEST(File, EndsWithLineBreakOnlyWhenItsLastByteIsReadAndEndsALine) {
    const struct {
        const char* name;
        std::string content;
        bool writeOnly;  // the last byte cannot be read
        bool ends;
    } cases[] = {
        {"empty", "", false, true},
        {"whole line", "line\r\n", false, true},
        {"half line", "line\r\nhal", false, false},
        {"unreadable half line", "line\r\nhal", true, false},
        {"unreadable whole line", "line\r\n", true, false},  // an empty line costs less than a lost break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring path = folder / L"a.log";
        WriteFileBytes(path, c.content);
        WriteOnlyFile file;
        ASSERT_TRUE(c.writeOnly ? file.OpenWriteOnly(path) : file.Open(path, nullptr));
        EXPECT_EQ(file.EndsWithLineBreak(), c.ends);
        // Looking at the last byte may move the position, so the write that follows must still
        // append. It adds no break of its own: "line\r\nhal" becomes "line\r\nhalnext\r\n".
        ASSERT_TRUE(file.Write("next\r\n", 6));
        file.Close();
        EXPECT_EQ(ReadWholeFile(path), c.content + "next\r\n") << "no byte the file held is overwritten";
    }
    File closed;
    EXPECT_TRUE(closed.EndsWithLineBreak());
}

// The size is returned in 32 bits: 4,294,967,306 bytes come back as 10, so a small result does not
// prove a small file.
TEST(File, SeekToEndGivesTheSizeModulo4GiB) {
    TempFolder folder;
    const std::wstring path = folder / L"big.log";
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = (1LL << 32) + 10;
    // SetEndOfFile cuts or extends the file at the current position, so the pointer has to be
    // moved first. No data is written to reach the size.
    bool grown = SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    // Opened with share mode 0, this handle would make the Open below fail if it were still there.
    CloseHandle(handle);
    if (!grown) GTEST_SKIP() << "the file system here cannot hold a file of 4 GiB";

    File file;
    ASSERT_TRUE(file.Open(path, nullptr));
    EXPECT_EQ(file.SeekToEnd(), 10u);
}

TEST(Path, FileExistsOnlyForFiles) {
    TempFolder folder;
    WriteFileBytes(folder / L"a.log", "x");
    Path path;
    EXPECT_TRUE(path.FileExists(folder / L"a.log"));
    EXPECT_FALSE(path.FileExists(folder.Path()));
    EXPECT_FALSE(path.FileExists(folder / L"missing.log"));
    EXPECT_FALSE(path.FileExists(folder / L"missing\\a.log"));
}

TEST(Path, MoveReplacesAndDeleteOfNothingSucceeds) {
    TempFolder folder;
    WriteFileBytes(folder / L"a.log", "new");
    WriteFileBytes(folder / L"b.log", "old");
    Path path;
    EXPECT_TRUE(path.Move(folder / L"a.log", folder / L"b.log"));
    EXPECT_EQ(ReadWholeFile(folder / L"b.log"), "new");
    EXPECT_FALSE(Exists(folder / L"a.log"));
    // The first move took a.log away, so this one has no source and must report failure.
    EXPECT_FALSE(path.Move(folder / L"a.log", folder / L"c.log"));

    EXPECT_TRUE(path.Delete(folder / L"b.log"));
    EXPECT_FALSE(Exists(folder / L"b.log"));
    // Delete promises that the file is gone, not that it removed one, so a second call succeeds,
    // and so does a path whose folder doesn't exist.
    EXPECT_TRUE(path.Delete(folder / L"b.log"));
    EXPECT_TRUE(path.Delete(folder / L"missing\\b.log"));
}

// Records the walk's platform calls and answers them from a table where one is given, so that
// levels can be presented as reparse points.
class RecordingPath : public Path {
public:
    enum class Other { Folder, File, ReparsePoint };

    // One entry per call, a verb and the full path, in the order made. Calls that fail are
    // recorded too.
    std::vector<std::wstring> calls;
    std::map<std::wstring, DWORD> attributes;  // presented instead of the real ones
    // Makes RemoveFolder fail after recording the call, with the presented attributes left in
    // place.
    bool removeFails = false;
    // What another process puts at a level between this walk's look and its creation.
    std::map<std::wstring, Other> others;

protected:
    // An entry in the table wins over the disk; a path without one gets the real attributes.
    DWORD FolderAttributes(const std::wstring& path) override {
        calls.push_back(L"attributes " + path);
        auto found = attributes.find(path);
        return found != attributes.end() ? found->second : Path::FolderAttributes(path);
    }
    bool RemoveFolder(const std::wstring& path) override {
        calls.push_back(L"remove " + path);
        if (removeFails) return false;
        // Dropped so that the next look at this path sees the disk again and not the removed
        // reparse point.
        attributes.erase(path);
        // The result is ignored because often nothing real lies behind a presented entry. Where a
        // real folder does, leaving it would make the following creation fail.
        RemoveDirectoryW(path.c_str());  // a real folder that was presented as a reparse point
        return true;
    }
    // Plants the other process's entry first and then tries the real creation, which fails because
    // the name is taken. The walk thus meets a genuine failure, not a simulated one.
    bool MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) override {
        calls.push_back(L"make " + path);
        attributes.erase(path);
        auto other = others.find(path);
        if (other != others.end()) {
            if (other->second == Other::File) {
                WriteFileBytes(path, "other");
            } else {
                CreateDirectoryW(path.c_str(), nullptr);
                if (other->second == Other::ReparsePoint)
                    attributes[path] = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            }
            // Each entry acts once, so a second creation of the same level, after a removal, can
            // succeed.
            others.erase(other);
        }
        return Path::MakeFolder(path, security);
    }
};

TEST(CreateDirectories, CreatesEveryLevelBelowTheRootInOrder) {
    TempFolder folder;
    const std::wstring root = folder / L"Root";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    const std::wstring target = root + L"\\Quorvex\\Log\\KIV";

    RecordingPath path;
    // The second argument is the index where the first level to create begins: just past the
    // separator after Root, at "Quorvex". Everything before it is taken as given.
    ASSERT_TRUE(path.CreateDirectories(target, root.size() + 1, nullptr));
    EXPECT_THAT(path.calls,
                ::testing::ElementsAre(L"attributes " + root + L"\\Quorvex", L"make " + root + L"\\Quorvex",
                                       L"attributes " + root + L"\\Quorvex\\Log", L"make " + root + L"\\Quorvex\\Log",
                                       L"attributes " + target, L"make " + target));
    EXPECT_TRUE(IsFolder(target));

    path.calls.clear();
    EXPECT_TRUE(path.CreateDirectories(target, root.size() + 1, nullptr));  // all there: only looked at
    EXPECT_EQ(path.calls.size(), 3u);
}

TEST(CreateDirectories, NeverTouchesTheRootEvenWhenItIsMissing) {
    TempFolder folder;
    const std::wstring root = folder / L"Root";
    RecordingPath path;
    // Creating Quorvex fails because its parent is absent, and the walk stops there: Log is not
    // even looked at.
    EXPECT_FALSE(path.CreateDirectories(root + L"\\Quorvex\\Log", root.size() + 1, nullptr));
    EXPECT_THAT(path.calls,
                ::testing::ElementsAre(L"attributes " + root + L"\\Quorvex", L"make " + root + L"\\Quorvex"));
    EXPECT_FALSE(Exists(root));
}

// A start index past the end leaves no part to skip, so the full path is handled as a single level
// with one look and one creation.
TEST(CreateDirectories, StartBeyondTheEndChecksTheWholePath) {
    TempFolder folder;
    const std::wstring target = folder / L"One";
    RecordingPath path;
    EXPECT_TRUE(path.CreateDirectories(target, target.size() + 5, nullptr));
    EXPECT_THAT(path.calls, ::testing::ElementsAre(L"attributes " + target, L"make " + target));
}

TEST(CreateDirectories, PlainFileAtALevelIsLeftAlone) {
    TempFolder folder;
    WriteFileBytes(folder / L"KIV", "file");
    Path path;
    // The walk returns true although its last level is a file, so success alone doesn't prove that
    // a folder is there.
    EXPECT_TRUE(path.CreateDirectories(folder / L"KIV", folder.Path().size() + 1, nullptr));
    EXPECT_EQ(ReadWholeFile(folder / L"KIV"), "file");
    // Below a file nothing can be created: the walk goes on and fails there.
    EXPECT_FALSE(path.CreateDirectories(folder / L"KIV\\dns", folder.Path().size() + 1, nullptr));
    EXPECT_EQ(ReadWholeFile(folder / L"KIV"), "file");
}

// When creation fails, the walk looks at the level again and decides by what it finds: it goes on
// below a real folder, replaces a reparse point, and gives up on a plain file. That differs from a
// file seen at the first look, which is passed over.
TEST(CreateDirectories, LevelThatAnotherProcessMadeFirstCountsAsMadeWhenItIsARealFolder) {
    using Other = RecordingPath::Other;
    struct Row {
        const char* what;
        Other other;
        bool made;
        // Short form, expanded below: a bare verb means the level itself, and "make Log" means the
        // folder Log under it.
        std::vector<std::wstring> calls;  // after the two looks and the failed creation of the level
    };
    const std::vector<Row> rows = {
        {"a real folder", Other::Folder, true, {L"attributes Log", L"make Log"}},
        {"a plain file", Other::File, false, {}},
        {"a reparse point", Other::ReparsePoint, true, {L"remove", L"make", L"attributes Log", L"make Log"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::wstring level = folder / L"Quorvex";
        RecordingPath path;
        path.others[level] = row.other;

        EXPECT_EQ(path.CreateDirectories(level + L"\\Log", folder.Path().size() + 1, nullptr), row.made);
        std::vector<std::wstring> expected = {L"attributes " + level, L"make " + level, L"attributes " + level};
        for (const std::wstring& call : row.calls) {
            // A bare verb has no space, so find gives npos and substr returns the entire word.
            // "remove" becomes "remove " plus the level, and "make Log" becomes "make " plus the
            // level and "\Log".
            const std::size_t space = call.find(L' ');
            const std::wstring verb = call.substr(0, space);
            expected.push_back(verb + L" " +
                               (space == std::wstring::npos ? level : level + L"\\" + call.substr(space + 1)));
        }
        EXPECT_EQ(path.calls, expected);
        EXPECT_EQ(IsFolder(level + L"\\Log"), row.made);
    }
}

TEST(CreateDirectories, ReparsePointLevelIsReplacedByARealFolder) {
    // Wine cannot create a reparse point (see the next test), so the walk is shown one here.
    TempFolder folder;
    const std::wstring link = folder / L"Quorvex";
    RecordingPath path;
    // Nothing exists on disk under this name; only the table claims a directory link, until
    // RemoveFolder drops the entry.
    path.attributes[link] = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

    ASSERT_TRUE(path.CreateDirectories(link + L"\\Log", folder.Path().size() + 1, nullptr));
    EXPECT_THAT(path.calls, ::testing::ElementsAre(L"attributes " + link, L"remove " + link, L"make " + link,
                                                   L"attributes " + link + L"\\Log", L"make " + link + L"\\Log"));
    EXPECT_TRUE(IsFolder(link + L"\\Log"));
}

TEST(CreateDirectories, ReparsePointThatCannotBeRemovedFailsTheWalk) {
    TempFolder folder;
    const std::wstring link = folder / L"Quorvex";
    RecordingPath path;
    path.attributes[link] = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    path.removeFails = true;
    EXPECT_FALSE(path.CreateDirectories(link + L"\\Log", folder.Path().size() + 1, nullptr));
    // No creation is tried after the failed removal, and Log is not reached, so nothing gets
    // created through the link.
    EXPECT_THAT(path.calls, ::testing::ElementsAre(L"attributes " + link, L"remove " + link));
}

TEST(CreateDirectories, RealDirectoryLinkIsReplacedNotFollowed) {
    TempFolder folder;
    const std::wstring target = folder / L"elsewhere";
    const std::wstring link = folder / L"Quorvex";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    // Shows whether the link's target was touched: following the link would add Log beside this
    // file, and clearing out the target would lose it.
    WriteFileBytes(target + L"\\keep.txt", "keep");
    CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse test, so it is ruled out
    // first. The attributes decide, not the result of CreateSymbolicLinkW.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "no directory link could be made here (Wine's CreateSymbolicLinkW reports success and "
                        "creates nothing, and Wine has no junctions); the replacement of a reparse point is "
                        "shown through the Path seam in ReparsePointLevelIsReplacedByARealFolder";
    }
    Path path;
    ASSERT_TRUE(path.CreateDirectories(link + L"\\Log", folder.Path().size() + 1, nullptr));
    const DWORD replaced = GetFileAttributesW(link.c_str());
    EXPECT_TRUE(replaced & FILE_ATTRIBUTE_DIRECTORY);
    // This also catches a failed query: with all bits set, INVALID_FILE_ATTRIBUTES would pass the
    // directory check above but not this one.
    EXPECT_FALSE(replaced & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(IsFolder(link + L"\\Log"));
    EXPECT_FALSE(Exists(target + L"\\Log"));
    EXPECT_EQ(ReadWholeFile(target + L"\\keep.txt"), "keep");
}

}  // namespace
