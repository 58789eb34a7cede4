#pragma once
// Abstract registry access. Every operation names a key path relative to the object's root
// key, opens it, does one thing and closes it again. The slot order of the virtual operations
// is part of the binary layout: append, never reorder.
//
// `error` (optional) receives the RegistryError of the operation; the object keeps it too.
// Narrow texts are UTF-8. The answer of an operation that changes the registry, or whose output
// after a failure is no value (a number, bytes), must be looked at: those are [[nodiscard]]. A
// text or list read leaves its output empty or as it was after a failure, and an enumeration's
// count is its list's size, so those answers may rightly go unread.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "registry/RegistryError.h"

namespace qv::registry {

class Registry {
public:
    using NarrowList = std::vector<std::string>;
    using WideList = std::vector<std::wstring>;
    using Bytes = std::vector<std::uint8_t>;

    virtual ~Registry() = default;  // 0

    [[nodiscard]] virtual std::uint32_t CountSubKeys(const std::string& key,  // 1
                                                     std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual std::string GetSubKeyPath(const std::string& key, std::uint32_t index,  // 2
                                                    std::int32_t* error = nullptr) = 0;
    virtual std::uint32_t EnumSubKeys(const std::string& key, NarrowList& names,  // 3
                                      std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual std::uint32_t CountValues(const std::string& key,  // 4
                                                    std::int32_t* error = nullptr) = 0;
    virtual std::uint32_t EnumValues(const std::string& key, NarrowList& names,  // 5
                                     std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool CreateSubKey(const std::string& key, const std::string& name,  // 6
                                            std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool DeleteSubKey(const std::string& key, const std::string& name,  // 7
                                            std::int32_t* error = nullptr) = 0;
    virtual bool ReadString(const std::string& key, const std::string& name,  // 8
                            std::string& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool WriteString(const std::string& key, const std::string& name,  // 9
                                           const std::string& value, std::int32_t* error = nullptr) = 0;
    virtual bool ReadString(const std::string& key, const std::string& name,  // 10
                            std::wstring& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool WriteString(const std::string& key, const std::string& name,  // 11
                                           const std::wstring& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool ReadBinary(const std::string& key, const std::string& name,  // 12
                                          Bytes& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool WriteBinary(const std::string& key, const std::string& name,  // 13
                                           const Bytes& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool ReadDword(const std::string& key, const std::string& name,  // 14
                                         std::uint32_t* value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool WriteDword(const std::string& key, const std::string& name,  // 15
                                          std::uint32_t value, std::int32_t* error = nullptr) = 0;
    virtual bool ReadMultiString(const std::string& key, const std::string& name,  // 16
                                 NarrowList& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool WriteMultiString(const std::string& key, const std::string& name,  // 17
                                                const NarrowList& value, std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool DeleteValue(const std::string& key, const std::string& name,  // 18
                                           std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool CopyKey(const std::string& source, const std::string& destination,  // 19
                                       std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool CopyValue(const std::string& sourceKey, const std::string& sourceName,  // 20
                                         const std::string& destinationKey, const std::string& destinationName,
                                         std::int32_t* error = nullptr) = 0;
    [[nodiscard]] virtual bool DeleteKeyTree(const std::string& key, const std::string& name,  // 21
                                             std::int32_t* error = nullptr) = 0;
    virtual void SetRootKey(HKEY root) = 0;  // 22
};

}  // namespace qv::registry
