// The owner template: what it closes, when, and that closing leaves the caller's last-error code.
#include "base/UniqueAny.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qv::base;

// It differs from the ERROR_INVALID_HANDLE that the recorded close sets, so finding it after a
// close shows that the owner put it back.
constexpr DWORD kCallersCode = 0x2A5F;

// A resource whose release is recorded, and which, as a failing system close would, overwrites
// the thread's last-error code.
struct RecordedTraits {
    using Type = int;
    // The traits have static functions only, so the record is shared by all owners. It lists the
    // values in the order they were closed.
    static std::vector<int>& Closed() {
        static std::vector<int> closed;
        return closed;
    }
    static Type Empty() { return 0; }
    // Zero means empty here, so the tests use other numbers for resources.
    static bool IsValid(Type value) { return value != 0; }
    static void Close(Type value) {
        Closed().push_back(value);
        SetLastError(ERROR_INVALID_HANDLE);
    }
};
using Recorded = UniqueAny<RecordedTraits>;

class UniqueAnyTest : public ::testing::Test {
protected:
    // The record outlives a test: in the move test the target closes 1 only after the last check,
    // and without this clearing the next test would find that entry.
    void SetUp() override { RecordedTraits::Closed().clear(); }
    static const std::vector<int>& Closed() { return RecordedTraits::Closed(); }
};

TEST_F(UniqueAnyTest, ResetAndDestructorCloseOnceAndKeepTheLastErrorCode) {
    {
        // The inner scope makes the destructor run between the second SetLastError and the check
        // below it.
        Recorded owner(7);
        SetLastError(kCallersCode);
        // Reset closes the 7 it held and takes 8, which is left for the destructor.
        owner.Reset(8);
        EXPECT_EQ(GetLastError(), kCallersCode) << "reset";
        EXPECT_EQ(Closed(), std::vector<int>{7});
        // Set afresh, so the destructor's check does not depend on what the checks in between did
        // to the code.
        SetLastError(kCallersCode);
    }
    EXPECT_EQ(GetLastError(), kCallersCode) << "destructor";
    EXPECT_EQ(Closed(), (std::vector<int>{7, 8}));

    Recorded empty;
    empty.Reset();
    EXPECT_EQ(Closed().size(), 2u) << "an empty owner closes nothing";
}

TEST_F(UniqueAnyTest, MoveHandsTheResourceOverAndClosesWhatTheTargetHeld) {
    Recorded source(1);
    Recorded moved(std::move(source));
    // The source must be empty after the move, or both destructors would close 1.
    EXPECT_FALSE(source.IsValid());
    EXPECT_EQ(moved.Get(), 1);

    Recorded target(2);
    // Only the 2 that the target held is closed; the 1 changes owner without a close.
    target = std::move(moved);
    EXPECT_EQ(Closed(), std::vector<int>{2});
    EXPECT_EQ(target.Get(), 1);
    EXPECT_FALSE(moved);

    // The second name hides the self-move from compiler warnings. An assignment that closed its
    // target first would add 1 to the record and leave a closed resource behind.
    Recorded& self = target;
    target = std::move(self);
    EXPECT_EQ(target.Get(), 1) << "a move onto itself keeps the resource";
    EXPECT_EQ(Closed(), std::vector<int>{2});
}

TEST_F(UniqueAnyTest, ReceiveReleasesTheOldOneAndReleaseClosesNothing) {
    Recorded owner(3);
    // The pointer leads into the owner itself, so writing 4 through it makes the owner hold 4, as
    // a system call with an out parameter would.
    int* slot = owner.Receive();
    EXPECT_EQ(Closed(), std::vector<int>{3});
    EXPECT_EQ(*slot, 0) << "the slot is empty for the call that fills it";
    *slot = 4;
    EXPECT_EQ(owner.Get(), 4);
    // Release hands 4 to the caller and empties the owner, so 4 is never recorded as closed.
    EXPECT_EQ(owner.Release(), 4);
    EXPECT_FALSE(owner);
    EXPECT_EQ(Closed(), std::vector<int>{3});
}

// The query fails for a closed handle. Windows may give the same value to a new handle, so the
// answer means something only right after the close.
bool IsOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

// The platform's owners: a real resource of each kind is released, and the code set before the
// release survives it.
TEST(UniqueAnyPlatform, OwnersReleaseRealResourcesAndKeepTheLastErrorCode) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        UniqueHandle owner(event);
        SetLastError(kCallersCode);
    }
    // The code is read before IsOpenHandle, whose failing query sets a last error of its own.
    EXPECT_EQ(GetLastError(), kCallersCode) << "event";
    EXPECT_FALSE(IsOpenHandle(event));

    wchar_t directory[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    // GetTempPathW ends its path with a backslash, so the name can follow directly. The process id
    // keeps test runs at the same time apart.
    const std::wstring path = std::wstring(directory) + L"qv-base-unique-any-" + std::to_wstring(GetCurrentProcessId());
    // With delete on close the file's disappearance proves that the handle was closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        UniqueFileHandle owner(file);
        SetLastError(kCallersCode);
    }
    EXPECT_EQ(GetLastError(), kCallersCode) << "file";
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "closed: deleted on close";

    UniqueRegistryKey key;
    // Registry calls return their error code instead of setting the last error, hence the
    // comparison with ERROR_SUCCESS.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
    SetLastError(kCallersCode);
    key.Reset();
    EXPECT_EQ(GetLastError(), kCallersCode) << "key";

    // For the key and this block only the last-error code is checked, not that the resource is
    // gone.
    UniqueLocalMemory memory(LocalAlloc(LMEM_FIXED, 16));
    ASSERT_TRUE(memory);
    SetLastError(kCallersCode);
    memory.Reset();
    EXPECT_EQ(GetLastError(), kCallersCode) << "local memory";
}

// Each owner's empty value is the one its creating call answers failure with.
TEST(UniqueAnyPlatform, EmptyValueMatchesTheCreatingCallsFailure) {
    UniqueFileHandle file(CreateFileW(L"C:\\qv-surely-missing\\x.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(file.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file) << "INVALID_HANDLE_VALUE-empty";
    WIN32_FIND_DATAW found;
    UniqueFindHandle find(FindFirstFileW(L"C:\\qv-surely-missing\\*", &found));
    EXPECT_FALSE(find) << "INVALID_HANDLE_VALUE-empty";
    UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, L"qv-base-surely-missing-event"));
    EXPECT_EQ(event.Get(), nullptr);
    EXPECT_FALSE(event) << "null-empty";

    // The owners are temporaries, and a row keeps only the answer. Null and INVALID_HANDLE_VALUE
    // swap roles between file and handle owners, so a handle in the wrong owner would have its
    // failure taken for a resource.
    const struct {
        const char* label;
        bool valid;
        bool expected;
    } cases[] = {
        {"file owner: default", UniqueFileHandle().IsValid(), false},
        {"file owner: null is a value", UniqueFileHandle(nullptr).IsValid(), true},
        {"find owner: default", UniqueFindHandle().IsValid(), false},
        {"handle owner: default", UniqueHandle().IsValid(), false},
        {"handle owner: INVALID_HANDLE_VALUE is a value", UniqueHandle(INVALID_HANDLE_VALUE).IsValid(), true},
        {"key owner: default", UniqueRegistryKey().IsValid(), false},
        {"module owner: default", UniqueModule().IsValid(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.valid, c.expected) << c.label;
}

}  // namespace
