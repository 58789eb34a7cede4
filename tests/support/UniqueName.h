#pragma once
// Names of the test's own for what tests running at the same time could share: registry keys,
// named objects, products and folders of a shared place.
#include <string>

namespace testing_support {

// "<stem>-<process id>-<tick>-<serial>": no other process running now makes it, this process makes
// it once, and the tick sets it apart from what an earlier process of the same id left behind.
std::wstring UniqueName(const std::wstring& stem);

}  // namespace testing_support
