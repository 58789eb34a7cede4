#include "tests/support/StandinStateFolder.h"

#include <windows.h>

namespace testing_support {
namespace {

constexpr wchar_t kStateVariable[] = L"KIV_STANDIN_STATE";

}  // namespace

StandinStateFolder::StandinStateFolder(const std::wstring& stem) : folder(stem) {
    wchar_t current[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(kStateVariable, current, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) {
        previous.assign(current, length);
        hadPrevious = true;
    }
    ready = folder.Created() && SetEnvironmentVariableW(kStateVariable, folder.Path().c_str());
}

// The variable is restored before the folder goes, so that nothing started later looks for it.
StandinStateFolder::~StandinStateFolder() {
    SetEnvironmentVariableW(kStateVariable, hadPrevious ? previous.c_str() : nullptr);
}

}  // namespace testing_support
