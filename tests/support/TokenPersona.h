#pragma once
// What a process of another kind reads from its token, for code that asks the platform about its
// own process. A module's token calls (CheckTokenMembership, GetTokenInformation) are replaced
// through ImportFaults, so that the module sees LocalSystem, a process at Low integrity or an
// administrator without elevation although the test runs as whatever the platform gives it (under
// Wine every process is an elevated administrator at High integrity). Answered from the persona:
// the token's user, its integrity label, its membership of the Administrators group and that
// group's attributes in the group list, and the elevation records; every other question goes to
// the platform. The replaced entries stay replaced while the ImportFaults object lives; after the
// persona goes they pass every question on.
#include <windows.h>

#include <string>

#include "tests/support/ImportFaults.h"

namespace testing_support {

class TokenPersona {
public:
    struct Kind {
        const char* name;    // as a child's command line names it ("local-system", ...)
        const char* user;    // the user SID as text, or null for the token's own user
        DWORD integrity;     // the label's level: the last sub-authority of S-1-16-<level>
        bool administrator;  // a member of Administrators, the group enabled
        bool filtered;       // Administrators is in the group list for deny only (no elevation)
    };
    static const Kind kLocalSystem;
    static const Kind kElevatedAdministrator;
    static const Kind kUnelevatedAdministrator;
    static const Kind kMediumUser;
    static const Kind kLowUser;
    static const Kind kUntrustedUser;
    // The kind of that name, or null.
    static const Kind* Named(const std::string& name);

    // One persona at a time per process, on the module that `faults` was made for.
    TokenPersona(ImportFaults& faults, const Kind& kind);
    ~TokenPersona();
    TokenPersona(const TokenPersona&) = delete;
    TokenPersona& operator=(const TokenPersona&) = delete;

    // False when the module's token calls could not be replaced (it imports neither, or another
    // persona lives).
    bool Ready() const { return ready; }

private:
    bool ready = false;
};

}  // namespace testing_support
