#pragma once
// The settings behind the driver's DNS isolation, shared by the handler that reads and writes
// them and the core connection that subscribes to the first two.

namespace kiv2::um {

// Integer, 0 = off, anything else = on.
constexpr char kIsolationEnabledSetting[] = "kp.prop.kiv.isolation.en";
// JSON array of domain names (strings).
constexpr char kIsolationDomainsSetting[] = "kp.prop.kiv.isolation.domains";
// Per-user integer, 0 or 1: the flag of the last configuration the driver accepted after a change.
// Never subscribed: the handler's own write must not come back to it as a notification.
constexpr char kIsolationStatusSetting[] = "kp.current_user.prop.kiv2.dns.isolation.en";

}  // namespace kiv2::um
