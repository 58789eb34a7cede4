#pragma once
// What the fault host does to the plug-in, shared with the tests that judge its runs: the settings
// the platform holds at start, and the settings-changed notifications in the order they are sent.
// A check notification sets both settings, so that the driver's configuration after it does not
// depend on what came before: a run in which none of its calls failed must show exactly that
// configuration, and the status it gives.
#include <cstddef>
#include <string>
#include <vector>

namespace fault_sweeps {

struct SweepNotification {
    const char* name;
    const char* text;  // null: the platform delivers a null text
    bool check;
    // What a check notification configures: the flag and the domains (its status is the flag).
    int flag;
    std::vector<std::string> domains;
};

// The settings.json the platform starts with, and the configuration it gives at start-up.
extern const char kStartSettings[];
extern const int kStartFlag;
extern const std::vector<std::string> kStartDomains;

const std::vector<SweepNotification>& SweepNotifications();

// The bytes of the dns.log that an earlier process left before a run, which no run may change.
const std::string& EarlierLog();

// The per-user status setting the plug-in writes after the driver accepted a configuration.
extern const char kStatusSetting[];
// The status the host stores before each check notification, which the plug-in never writes.
constexpr int kStatusBeforeCheck = 7;

}  // namespace fault_sweeps
