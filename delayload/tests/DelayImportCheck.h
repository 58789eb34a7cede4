#pragma once
// Checks a module file's delay imports against the names it must carry, decoration included.

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

// Each listed library must be delay-loaded; its import names must be among `allowed` and include
// every name of `required`. No other library may be delay-loaded.
struct ExpectedLibrary {
    std::set<std::string> allowed;
    std::set<std::string> required;
    bool alsoLoadTime = false;  // may also be a load-time import (a system library)
};

testing::AssertionResult HasDelayImports(const std::wstring& path,
                                         const std::map<std::string, ExpectedLibrary>& expected);
