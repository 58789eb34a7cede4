#pragma once
// Fixtures of the dependency-loading tests: the test libraries built beside the test programs,
// files placed for a scope and the decoy's mark. Scratch folders and registry values are
// testing_support's TemporaryFolder and ScratchValues.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "base/ModuleFilePath.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ScratchValues.h"
#include "tests/support/TemporaryFolder.h"

// Full path of a test library built into <bin>\qvdl-testlibs (outside every default search path).
std::wstring TestLibrary(const std::wstring& file);

using qv::base::ModuleFilePath;
bool SamePath(const std::wstring& a, const std::wstring& b);

std::wstring CurrentDirectoryPath();
// The variable's value; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);
std::wstring UniqueTag();  // differs per process

// The decoy library marks the environment when it is loaded.
bool DecoyLoaded();
void ClearDecoyMark();

constexpr wchar_t kNamespaceKeyPrefix[] = L"SOFTWARE\\Quorvex\\NS\\";
constexpr wchar_t kProductKeyPrefix[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\";
std::wstring NamespaceKeyPath(const std::wstring& namespaceName);
std::wstring ProductKeyPath(unsigned product);
