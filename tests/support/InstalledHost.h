#pragma once
// A copy of the stand-in host installed below a Program Files directory, with a namespace file in
// its product folder, so that the plug-in prepares its libraries under the installation's own
// preparation name ("lm_" + namespace) and its own registry key.
#include <string>
#include <vector>

#include "tests/support/ScratchValues.h"

namespace testing_support {

class InstalledHost {
public:
    InstalledHost();
    ~InstalledHost();
    InstalledHost(const InstalledHost&) = delete;
    InstalledHost& operator=(const InstalledHost&) = delete;

    // Sets the library's full path in the key of this installation's preparation name.
    void Configure(const wchar_t* library, const std::wstring& path);
    // Removes every library path set, and the keys made for them.
    void RemoveConfiguration();
    // Puts a copy of `source` beside the host, under `name`.
    void PlaceBeside(const std::wstring& source, const wchar_t* name);

    std::wstring nameSpace;
    std::wstring top;
    std::wstring folder;
    std::wstring exe;
    std::vector<std::wstring> extraFiles;

private:
    // The namespaces' parent key is shared with the other tests that configure libraries.
    ScratchValues registry;
};

}  // namespace testing_support
