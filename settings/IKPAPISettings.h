#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lm {

// Reads and writes settings of the settings platform by name (UTF-8 names). The virtual slot
// order is part of the interface: do not reorder.
class IKPAPISettings {
public:
    virtual ~IKPAPISettings() = default;
    virtual std::vector<std::wstring> getMultiString(const std::string& name,
                                                     const std::vector<std::wstring>& defaultValue) = 0;
    virtual std::int32_t getInt(const std::string& name, std::int32_t defaultValue) = 0;
    virtual std::wstring getString(const std::string& name, const std::wstring& defaultValue) = 0;
    virtual nlohmann::json getJsonValue(const std::string& name) = 0;
    virtual bool set(const std::string& name, const std::wstring& value) = 0;
    virtual bool set(const std::string& name, std::int32_t value) = 0;
    virtual bool sendNotification(const std::string& name, const nlohmann::json& value) = 0;
};

}  // namespace lm
