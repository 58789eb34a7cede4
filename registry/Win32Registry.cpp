#include "registry/Win32Registry.h"

#include <utility>

#include "registry/RegistryKey.h"
#include "registry/TextConversions.h"

namespace {

// The enumeration buffers hold the name and its terminator. Key names may have 255 characters.
constexpr DWORD kKeyNameUnits = 256;
constexpr DWORD kValueNameUnits = 32767;

// RegSetValueExW with a null data pointer is not portable: give empty data a real address.
const BYTE kNoData = 0;

// The empty path names the root itself, so its subkeys carry no leading backslash (which the
// system refuses as a bad path name).
std::wstring JoinKey(const std::wstring& key, const std::wstring& name)
{
    return key.empty() ? name : key + L"\\" + name;
}

const BYTE* DataOrDummy(const void* data, std::size_t size)
{
    return size == 0 ? &kNoData : static_cast<const BYTE*>(data);
}

}  // namespace

bool Win32Registry::Report(RegistryError code, std::int32_t* error)
{
    lastError = code;
    if (error != nullptr)
        *error = code;
    return code == RegistryErrorNone;
}

bool Win32Registry::ReportStatus(LONG status, std::int32_t* error)
{
    return Report(MapRegistryStatus(status), error);
}

LONG Win32Registry::Open(const std::wstring& key, REGSAM access, HKEY* handle) const
{
    return RegOpenKeyExW(root, key.c_str(), 0, viewFlags | access, handle);
}

// ---- Narrow forms: convert, forward through the virtual table, convert back ----
//
// A narrow text that is not valid UTF-8 converts to an empty text, and an empty key path or
// value name means the root key or the default value: forwarding it would read, write or delete
// somewhere else than the caller named. Such an argument is refused instead.

bool Win32Registry::Widen(const std::string& text, std::wstring& wide)
{
    wide = Utf8ToWide(text);
    return !wide.empty() || text.empty();
}

bool Win32Registry::Widen(const std::string& first, std::wstring& firstWide,
                          const std::string& second, std::wstring& secondWide)
{
    return Widen(first, firstWide) && Widen(second, secondWide);
}

bool Win32Registry::Refuse(std::int32_t* error)
{
    return Report(RegistryErrorInvalidArgument, error);
}

std::uint32_t Win32Registry::CountSubKeys(const std::string& key, std::int32_t* error)
{
    NarrowList scratch;
    return EnumSubKeys(key, scratch, error);
}

std::string Win32Registry::GetSubKeyPath(const std::string& key, std::uint32_t index,
                                         std::int32_t* error)
{
    NarrowList names;
    std::int32_t code = RegistryErrorNone;
    const std::uint32_t count = EnumSubKeys(key, names, &code);
    if (code != RegistryErrorNone) {
        Report(static_cast<RegistryError>(code), error);
        return std::string();
    }
    if (index >= count) {
        Report(RegistryErrorInvalidArgument, error);
        return std::string();
    }
    Report(RegistryErrorNone, error);
    return key.empty() ? names[index] : key + "\\" + names[index];
}

std::uint32_t Win32Registry::EnumNarrow(const std::string& key, WideEnumeration enumerate,
                                        NarrowList& names, std::int32_t* error)
{
    std::wstring wideKey;
    if (!Widen(key, wideKey))
        return Refuse(error), 0;
    WideList scratch;
    std::int32_t code = RegistryErrorNone;
    const std::uint32_t count = (this->*enumerate)(wideKey, scratch, &code);
    if (code != RegistryErrorNone) {
        Report(static_cast<RegistryError>(code), error);
        return 0;
    }
    names = WideListToUtf8(scratch);
    Report(RegistryErrorNone, error);
    return count;
}

std::uint32_t Win32Registry::EnumSubKeys(const std::string& key, NarrowList& names,
                                         std::int32_t* error)
{
    return EnumNarrow(key, &Win32Registry::EnumSubKeys, names, error);
}

std::uint32_t Win32Registry::CountValues(const std::string& key, std::int32_t* error)
{
    NarrowList scratch;
    return EnumValues(key, scratch, error);
}

std::uint32_t Win32Registry::EnumValues(const std::string& key, NarrowList& names,
                                        std::int32_t* error)
{
    return EnumNarrow(key, &Win32Registry::EnumValues, names, error);
}

bool Win32Registry::CreateSubKey(const std::string& key, const std::string& name,
                                 std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? CreateSubKey(k, n, error) : Refuse(error);
}

bool Win32Registry::DeleteSubKey(const std::string& key, const std::string& name,
                                 std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? DeleteSubKey(k, n, error) : Refuse(error);
}

bool Win32Registry::ReadString(const std::string& key, const std::string& name,
                               std::string& value, std::int32_t* error)
{
    std::wstring k, n;
    if (!Widen(key, k, name, n)) {
        value.clear();
        return Refuse(error);
    }
    return ReadString(k, n, value, error);
}

bool Win32Registry::WriteString(const std::string& key, const std::string& name,
                                const std::string& value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteString(k, n, value, error) : Refuse(error);
}

bool Win32Registry::ReadString(const std::string& key, const std::string& name,
                               std::wstring& value, std::int32_t* error)
{
    std::wstring k, n;
    if (!Widen(key, k, name, n))
        return Refuse(error);
    return ReadString(k, n, value, error);
}

bool Win32Registry::WriteString(const std::string& key, const std::string& name,
                                const std::wstring& value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteString(k, n, value, error) : Refuse(error);
}

bool Win32Registry::ReadBinary(const std::string& key, const std::string& name, Bytes& value,
                               std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? ReadBinary(k, n, value, error) : Refuse(error);
}

bool Win32Registry::WriteBinary(const std::string& key, const std::string& name,
                                const Bytes& value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteBinary(k, n, value, error) : Refuse(error);
}

bool Win32Registry::ReadDword(const std::string& key, const std::string& name,
                              std::uint32_t* value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? ReadDword(k, n, value, error) : Refuse(error);
}

bool Win32Registry::WriteDword(const std::string& key, const std::string& name,
                               std::uint32_t value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteDword(k, n, value, error) : Refuse(error);
}

bool Win32Registry::ReadMultiString(const std::string& key, const std::string& name,
                                    NarrowList& value, std::int32_t* error)
{
    std::wstring k, n;
    WideList scratch;
    const bool ok = Widen(key, k, name, n) ? ReadMultiString(k, n, scratch, error) : Refuse(error);
    value = WideListToUtf8(scratch);
    return ok;
}

bool Win32Registry::WriteMultiString(const std::string& key, const std::string& name,
                                     const NarrowList& value, std::int32_t* error)
{
    // An item that does not convert becomes empty, which the join refuses.
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteMultiString(k, n, Utf8ListToWide(value), error)
                                  : Refuse(error);
}

bool Win32Registry::DeleteValue(const std::string& key, const std::string& name,
                                std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? DeleteValue(k, n, error) : Refuse(error);
}

bool Win32Registry::CopyKey(const std::string& source, const std::string& destination,
                            std::int32_t* error)
{
    std::wstring s, d;
    return Widen(source, s, destination, d) ? CopyKey(s, d, error) : Refuse(error);
}

bool Win32Registry::CopyValue(const std::string& sourceKey, const std::string& sourceName,
                              const std::string& destinationKey,
                              const std::string& destinationName, std::int32_t* error)
{
    std::wstring sk, sn, dk, dn;
    if (!Widen(sourceKey, sk, sourceName, sn) || !Widen(destinationKey, dk, destinationName, dn))
        return Refuse(error);
    return CopyValue(sk, sn, dk, dn, error);
}

bool Win32Registry::DeleteKeyTree(const std::string& key, const std::string& name,
                                  std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? DeleteKeyTree(k, n, error) : Refuse(error);
}

void Win32Registry::SetRootKey(HKEY rootKey)
{
    root = rootKey;
}

std::uint32_t Win32Registry::GetValueType(const std::string& key, const std::string& name,
                                          std::int32_t* error)
{
    std::wstring k, n;
    if (!Widen(key, k, name, n))
        return Refuse(error), REG_NONE;
    return GetValueType(k, n, error);
}

bool Win32Registry::ReadString(const std::wstring& key, const std::wstring& name,
                               std::string& value, std::int32_t* error)
{
    std::wstring scratch;
    const bool ok = ReadString(key, name, scratch, error);
    value = WideToUtf8(scratch);
    return ok;
}

bool Win32Registry::WriteString(const std::wstring& key, const std::wstring& name,
                                const std::string& value, std::int32_t* error)
{
    std::wstring wideValue;
    return Widen(value, wideValue) ? WriteString(key, name, wideValue, error) : Refuse(error);
}

bool Win32Registry::ReadQword(const std::string& key, const std::string& name,
                              std::uint64_t* value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? ReadQword(k, n, value, error) : Refuse(error);
}

bool Win32Registry::WriteQword(const std::string& key, const std::string& name,
                               std::uint64_t value, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? WriteQword(k, n, value, error) : Refuse(error);
}

bool Win32Registry::KeyExists(const std::string& key, std::int32_t* error)
{
    std::wstring k;
    return Widen(key, k) ? KeyExists(k, error) : Refuse(error);
}

bool Win32Registry::SubKeyExists(const std::string& key, const std::string& name,
                                 std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? SubKeyExists(k, n, error) : Refuse(error);
}

bool Win32Registry::DeleteKey(const std::string& path, std::int32_t* error)
{
    std::wstring p;
    return Widen(path, p) ? DeleteKey(p, error) : Refuse(error);
}

bool Win32Registry::CreateKey(const std::string& path, std::int32_t* error)
{
    std::wstring p;
    return Widen(path, p) ? CreateKey(p, error) : Refuse(error);
}

bool Win32Registry::ReadValue(const std::string& key, const std::string& name, Bytes& value,
                              std::uint32_t* type, std::int32_t* error)
{
    std::wstring k, n;
    return Widen(key, k, name, n) ? ReadValue(k, n, value, type, error) : Refuse(error);
}

void Win32Registry::SetViewFlags(std::uint32_t flags)
{
    viewFlags = flags;
}

RegistryError Win32Registry::LastError() const
{
    return lastError;
}

// ---- Values ----

std::uint32_t Win32Registry::GetValueType(const std::wstring& key, const std::wstring& name,
                                          std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) {
        ReportStatus(status, error);
        return REG_NONE;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    status = RegQueryValueExW(handle.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (!ReportStatus(status, error))
        return REG_NONE;
    return type;
}

bool Win32Registry::ReadString(const std::wstring& key, const std::wstring& name,
                               std::wstring& value, std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);

    // The first query asks with 0 bytes and learns the size; the value may grow in between.
    DWORD type = REG_NONE;
    DWORD size = 0;
    do {
        value.resize((size + 1) / 2);
        status = RegQueryValueExW(handle.Get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value[0]), &size);
    } while (status == ERROR_MORE_DATA);

    if (status != ERROR_SUCCESS) {
        value.clear();
        return ReportStatus(status, error);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        value.clear();
        return Report(RegistryErrorWrongType, error);
    }
    value.resize(size / 2);
    if (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::WriteString(const std::wstring& key, const std::wstring& name,
                                const std::wstring& value, std::int32_t* error)
{
    return WriteData(key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t), error);
}

namespace {

// Reads a fixed-size number straight into the caller's variable. The type test comes first, so
// a longer value of another type is reported as the wrong type rather than as too large.
template <typename Number>
RegistryError QueryNumber(HKEY handle, const std::wstring& name, DWORD expectedType,
                          Number* value)
{
    DWORD type = expectedType;
    DWORD size = sizeof(Number);
    const LONG status = RegQueryValueExW(handle, name.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(value), &size);
    if (type != expectedType && type != REG_NONE)
        return RegistryErrorWrongType;
    return MapRegistryStatus(status);
}

}  // namespace

template <typename Number>
bool Win32Registry::ReadNumber(const std::wstring& key, const std::wstring& name, DWORD type,
                               Number* value, std::int32_t* error)
{
    // Without a destination the system would only measure and the read would pass as success.
    if (value == nullptr)
        return Report(RegistryErrorInvalidArgument, error);
    RegistryKey handle;
    const LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    return Report(QueryNumber(handle.Get(), name, type, value), error);
}

bool Win32Registry::ReadDword(const std::wstring& key, const std::wstring& name,
                              std::uint32_t* value, std::int32_t* error)
{
    return ReadNumber(key, name, REG_DWORD, value, error);
}

bool Win32Registry::ReadQword(const std::wstring& key, const std::wstring& name,
                              std::uint64_t* value, std::int32_t* error)
{
    return ReadNumber(key, name, REG_QWORD, value, error);
}

namespace {

LONG SetValue(HKEY handle, const std::wstring& name, DWORD type, const void* data,
              std::size_t size)
{
    return RegSetValueExW(handle, name.c_str(), 0, type, DataOrDummy(data, size),
                          static_cast<DWORD>(size));
}

}  // namespace

bool Win32Registry::WriteData(const std::wstring& key, const std::wstring& name, DWORD type,
                              const void* data, std::size_t size, std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    if (status == ERROR_SUCCESS)
        status = SetValue(handle.Get(), name, type, data, size);
    return ReportStatus(status, error);
}

bool Win32Registry::WriteDword(const std::wstring& key, const std::wstring& name,
                               std::uint32_t value, std::int32_t* error)
{
    return WriteData(key, name, REG_DWORD, &value, sizeof(value), error);
}

bool Win32Registry::WriteQword(const std::wstring& key, const std::wstring& name,
                               std::uint64_t value, std::int32_t* error)
{
    return WriteData(key, name, REG_QWORD, &value, sizeof(value), error);
}

bool Win32Registry::WriteBinary(const std::wstring& key, const std::wstring& name,
                                const Bytes& value, std::int32_t* error)
{
    return WriteData(key, name, REG_BINARY, value.data(), value.size(), error);
}

bool Win32Registry::WriteMultiString(const std::wstring& key, const std::wstring& name,
                                     const WideList& value, std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    std::wstring data;
    if (!JoinMultiString(value, data))
        return Report(RegistryErrorInvalidArgument, error);
    status = SetValue(handle.Get(), name, REG_MULTI_SZ, data.data(), data.size() * sizeof(wchar_t));
    return ReportStatus(status, error);
}

namespace {

// Learns type and size, then reads the data into a buffer of that size (new bytes zero).
// Returns the status of the first failing query; the buffer keeps the learnt size.
template <typename Buffer>
LONG QueryData(HKEY handle, const std::wstring& name, DWORD* type, DWORD requiredType,
               Buffer& buffer, DWORD* size, bool* wrongType)
{
    *size = 0;
    LONG status = RegQueryValueExW(handle, name.c_str(), nullptr, type, nullptr, size);
    if (status != ERROR_SUCCESS)
        return status;
    if (requiredType != REG_NONE && *type != requiredType) {
        *wrongType = true;
        return ERROR_SUCCESS;
    }
    const std::size_t unit = sizeof(typename Buffer::value_type);
    buffer.resize((*size + unit - 1) / unit);
    if (*size == 0)
        return ERROR_SUCCESS;
    return RegQueryValueExW(handle, name.c_str(), nullptr, type,
                            reinterpret_cast<BYTE*>(buffer.data()), size);
}

}  // namespace

bool Win32Registry::ReadBinary(const std::wstring& key, const std::wstring& name, Bytes& value,
                               std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_QUERY_VALUE, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    status = QueryData(handle.Get(), name, &type, REG_BINARY, value, &size, &wrongType);
    if (wrongType)
        return Report(RegistryErrorWrongType, error);
    return ReportStatus(status, error);
}

bool Win32Registry::ReadValue(const std::wstring& key, const std::wstring& name, Bytes& value,
                              std::uint32_t* type, std::int32_t* error)
{
    if (type == nullptr)
        return Report(RegistryErrorInvalidArgument, error);
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    DWORD valueType = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    status = QueryData(handle.Get(), name, &valueType, REG_NONE, value, &size, &wrongType);
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    *type = valueType;
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::ReadMultiString(const std::wstring& key, const std::wstring& name,
                                    WideList& value, std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    std::vector<wchar_t> data;  // units, so that the data is aligned for wchar_t
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    status = QueryData(handle.Get(), name, &type, REG_MULTI_SZ, data, &size, &wrongType);
    if (wrongType)
        return Report(RegistryErrorWrongType, error);
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    if (size == 0)
        return Report(RegistryErrorNone, error);
    value = SplitMultiString(data.data(), size / sizeof(wchar_t));
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::DeleteValue(const std::wstring& key, const std::wstring& name,
                                std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(handle.Get(), name.c_str());
    return ReportStatus(status, error);
}

bool Win32Registry::CopyValue(const std::wstring& sourceKey, const std::wstring& sourceName,
                              const std::wstring& destinationKey,
                              const std::wstring& destinationName, std::int32_t* error)
{
    if (sourceKey.empty() || destinationKey.empty())
        return Report(RegistryErrorInvalidArgument, error);

    RegistryKey source;
    LONG status = Open(sourceKey, KEY_QUERY_VALUE, source.Receive());
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    DWORD type = REG_NONE;
    DWORD size = 0;
    status = RegQueryValueExW(source.Get(), sourceName.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return ReportStatus(status, error);
    if (type == REG_NONE)
        return Report(RegistryErrorWrongType, error);
    Bytes data(size);
    if (size != 0) {
        status = RegQueryValueExW(source.Get(), sourceName.c_str(), nullptr, &type, data.data(),
                                  &size);
        if (status != ERROR_SUCCESS)
            return ReportStatus(status, error);
    }

    RegistryKey destination;
    status = Open(destinationKey, KEY_SET_VALUE, destination.Receive());
    if (status == ERROR_SUCCESS)
        status = SetValue(destination.Get(), destinationName, type, data.data(), size);
    return ReportStatus(status, error);
}

// ---- Keys ----

bool Win32Registry::KeyExists(const std::wstring& key, std::int32_t* error)
{
    RegistryKey handle;
    return ReportStatus(Open(key, READ_CONTROL, handle.Receive()), error);
}

bool Win32Registry::SubKeyExists(const std::wstring& key, const std::wstring& name,
                                 std::int32_t* error)
{
    return KeyExists(JoinKey(key, name), error);
}

bool Win32Registry::CreateSubKey(const std::wstring& key, const std::wstring& name,
                                 std::int32_t* error)
{
    if (name.empty())
        return Report(RegistryErrorInvalidArgument, error);
    RegistryKey handle;
    const LONG status =
        RegCreateKeyExW(root, JoinKey(key, name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        viewFlags | KEY_CREATE_SUB_KEY, nullptr, handle.Receive(), nullptr);
    return ReportStatus(status, error);
}

bool Win32Registry::DeleteSubKey(const std::wstring& key, const std::wstring& name,
                                 std::int32_t* error)
{
    if (name.empty())
        return Report(RegistryErrorInvalidArgument, error);
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyW(handle.Get(), name.c_str());
    return ReportStatus(status, error);
}

bool Win32Registry::DeleteKey(const std::wstring& path, std::int32_t* error)
{
    const std::size_t split = path.rfind(L'\\');
    if (split == std::wstring::npos)
        return Report(RegistryErrorInvalidArgument, error);
    return DeleteSubKey(path.substr(0, split), path.substr(split + 1), error);
}

bool Win32Registry::CreateKey(const std::wstring& path, std::int32_t* error)
{
    // A path of one name is taken as an existing top-level key.
    const std::size_t split = path.rfind(L'\\');
    if (split == std::wstring::npos)
        return Report(RegistryErrorNone, error);
    const std::wstring parent = path.substr(0, split);
    if (!CreateKey(parent, error))
        return false;
    return CreateSubKey(parent, path.substr(split + 1), error);
}

bool Win32Registry::DeleteKeyTree(const std::wstring& key, const std::wstring& name,
                                  std::int32_t* error)
{
    if (name.empty())
        return Report(RegistryErrorInvalidArgument, error);
    const std::wstring full = JoinKey(key, name);
    WideList children;
    EnumSubKeys(full, children, nullptr);  // a failure leaves the list empty; the delete tells
    for (const std::wstring& child : children) {
        if (!DeleteKeyTree(full, child, error))
            return false;
    }
    return DeleteSubKey(key, name, error);
}

std::uint32_t Win32Registry::EnumNames(const std::wstring& key, DWORD units,
                                       NameEnumerator enumerate, WideList& names,
                                       std::int32_t* error)
{
    RegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) {
        ReportStatus(status, error);
        return 0;
    }
    names.clear();
    std::vector<wchar_t> buffer(units);
    for (DWORD index = 0;; ++index) {
        DWORD capacity = units;
        status = enumerate(handle.Get(), index, buffer.data(), &capacity);
        if (status != ERROR_SUCCESS)
            break;
        names.emplace_back(buffer.data(), capacity);
    }
    if (status != ERROR_NO_MORE_ITEMS) {
        names.clear();
        ReportStatus(status, error);
        return 0;
    }
    Report(RegistryErrorNone, error);
    return static_cast<std::uint32_t>(names.size());
}

std::uint32_t Win32Registry::EnumSubKeys(const std::wstring& key, WideList& names,
                                         std::int32_t* error)
{
    return EnumNames(key, kKeyNameUnits,
                     [](HKEY h, DWORD index, wchar_t* buffer, DWORD* capacity) {
                         return RegEnumKeyExW(h, index, buffer, capacity, nullptr, nullptr,
                                              nullptr, nullptr);
                     },
                     names, error);
}

std::uint32_t Win32Registry::EnumValues(const std::wstring& key, WideList& names,
                                        std::int32_t* error)
{
    return EnumNames(key, kValueNameUnits,
                     [](HKEY h, DWORD index, wchar_t* buffer, DWORD* capacity) {
                         return RegEnumValueW(h, index, buffer, capacity, nullptr, nullptr,
                                              nullptr, nullptr);
                     },
                     names, error);
}

bool Win32Registry::CopyKey(const std::wstring& source, const std::wstring& destination,
                            std::int32_t* error)
{
    if (source.empty() || destination.empty())
        return Report(RegistryErrorInvalidArgument, error);
    // Key names compare without case in the registry: a case-sensitive test would let a copy
    // into the source's own subtree through, and that copy would chase itself without end.
    if (StartsWith(destination, source + L"\\", true))
        return Report(RegistryErrorInvalidArgument, error);
    if (!CreateKey(destination, error))
        return false;

    WideList values;
    std::int32_t code = RegistryErrorNone;
    EnumValues(source, values, &code);
    if (code != RegistryErrorNone)
        return Report(static_cast<RegistryError>(code), error);
    for (const std::wstring& value : values) {
        if (!CopyValue(source, value, destination, value, error))
            return false;
    }

    WideList children;
    EnumSubKeys(source, children, &code);
    if (code != RegistryErrorNone)
        return Report(static_cast<RegistryError>(code), error);
    for (const std::wstring& child : children) {
        if (!CopyKey(JoinKey(source, child), JoinKey(destination, child), error))
            return false;
    }
    return Report(RegistryErrorNone, error);
}
