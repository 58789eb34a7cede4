#include "tests/faults/SweepScript.h"

namespace fault_sweeps {

const char kStartSettings[] =
    R"({"kp.prop.kiv.isolation.en":0,"kp.prop.kiv.isolation.domains":["corp.example","intranet.local"]})";
const int kStartFlag = 0;
const std::vector<std::string> kStartDomains = {"corp.example", "intranet.local"};
const char kStatusSetting[] = "kp.current_user.prop.kiv2.dns.isolation.en";

const std::vector<SweepNotification>& SweepNotifications() {
    static const std::vector<SweepNotification> notifications = {
        {"flag", R"({"kp.prop.kiv.isolation.en":1})", false, 0, {}},
        {"domains",
         R"({"kp.prop.kiv.isolation.domains":["alpha.example","beta.example","\u00fcml.example"]})",
         false,
         0,
         {}},
        {"not-json", R"({"kp.prop.kiv.isolation.en":)", false, 0, {}},
        {"not-object", R"(["kp.prop.kiv.isolation.en",1])", false, 0, {}},
        {"number-domain", R"({"kp.prop.kiv.isolation.domains":["gamma.example",7]})", false, 0, {}},
        {"null-text", nullptr, false, 0, {}},
        {"check-on",
         R"({"kp":{"prop":{"kiv":{"isolation":{"en":1}}}},"kp.prop.kiv.isolation.domains":["check-one.example"]})",
         true,
         1,
         {"check-one.example"}},
        {"check-off",
         R"({"kp.prop.kiv.isolation.en":0,"kp.prop.kiv.isolation.domains":["two.example","c2.example"]})",
         true,
         0,
         {"two.example", "c2.example"}},
    };
    return notifications;
}

}  // namespace fault_sweeps
