#pragma once
// One predefined registry root replaced, for this process only, by a fresh key of the test's own:
// what the process (and every library in it) reads and writes through that root is the test's
// alone, so tests running at the same time never see each other's values, nor change the
// prefix's shared ones. The key lies below the real HKEY_CURRENT_USER\Software under a name no
// other process uses; at the end the root is the real one again and the key is removed with
// everything below it.
//
// The key is made below HKEY_CURRENT_USER: make a PrivateHive of HKEY_CURRENT_USER last (and so
// end it first) when there are several.
#include <windows.h>

#include <string>

#include "tests/support/ScratchKey.h"

namespace testing_support {

class PrivateHive {
public:
    // root: HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
    explicit PrivateHive(HKEY root, const std::wstring& stem = L"QvPrivateHive");
    ~PrivateHive();
    PrivateHive(const PrivateHive&) = delete;
    PrivateHive& operator=(const PrivateHive&) = delete;

    // False if the key could not be made or put in place of the root.
    bool Active() const { return active; }
    // The key that stands for the root.
    HKEY Handle() const { return key.Handle(); }
    // Its path below the real HKEY_CURRENT_USER, for a child process to put in place of its root.
    const std::wstring& Path() const { return key.Path(); }

    // In that child: the key at `path` below HKEY_CURRENT_USER takes the place of `root` for the
    // whole process. Once HKEY_CURRENT_USER's own is replaced, a path is read below the
    // replacement, so HKEY_LOCAL_MACHINE's is put in place first. False when either step fails.
    static bool Adopt(HKEY root, const std::wstring& path);

private:
    HKEY root;
    ScratchKey key;
    bool active = false;
};

}  // namespace testing_support
