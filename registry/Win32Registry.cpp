/*
 * Reads, writes, enumerates, copies and deletes registry keys and values below one root key. The
 * UTF-16 methods do the work: they open the key relative to the root, run the system call on a
 * scoped handle and pass the outcome to Report. The UTF-8 overloads convert their arguments first
 * and then call the UTF-16 ones. Whole-tree copies and deletions are built from the single-key
 * operations and recurse. The root, the view flags and the last error are state shared between
 * calls: a new root or new flags affect later calls only, and the last error is soon overwritten.
 */
#include "registry/Win32Registry.h"

#include <tuple>
#include <utility>

#include "base/RegistryText.h"
#include "base/Text.h"
#include "base/TextUnits.h"
#include "base/UniqueAny.h"
#include "registry/MultiString.h"

namespace qv::registry {

namespace {

using Wide = const std::wstring&;

// The enumeration buffers hold the name and its terminator. Key names may have 255 characters.
constexpr DWORD kKeyNameUnits = 256;
constexpr DWORD kValueNameUnits = 32767;

// RegSetValueExW with a null data pointer is not portable: give empty data a real address.
const BYTE kNoData = 0;

// The empty path names the root itself, so its subkeys carry no leading backslash (which the
// system refuses as a bad path name).
std::wstring JoinKey(const std::wstring& key, const std::wstring& name) {
    // An empty key with the name Software gives Software; the key App with the name Data gives
    // App\Data.
    return key.empty() ? name : key + L"\\" + name;
}

// An empty vector may hand out a null data pointer, so the size decides here, not the pointer.
const BYTE* DataOrDummy(const void* data, std::size_t size) {
    return size == 0 ? &kNoData : static_cast<const BYTE*>(data);
}

}  // namespace

// Puts the outcome in both places where a caller can look and turns it into the bool result, so
// that a method can end by returning this call. The error pointer is optional; lastError is
// overwritten by successes as well.
bool Win32Registry::Report(RegistryError code, std::int32_t* error) {
    lastError = code;
    if (error != nullptr) *error = code;
    return code == RegistryErrorNone;
}

bool Win32Registry::ReportStatus(LONG status, std::int32_t* error) { return Report(MapRegistryStatus(status), error); }

// Leaves lastError alone: the caller has to pass the returned status on to ReportStatus. The view
// flags are merged into the access mask here, so callers name only the rights they need.
LONG Win32Registry::Open(const std::wstring& key, REGSAM access, HKEY* handle) const {
    return RegOpenKeyExW(root, key.c_str(), 0, viewFlags | access, handle);
}

// ---- Narrow forms: convert, forward through the virtual table, convert back ----
//
// A narrow text that is not valid UTF-8 converts to an empty text, and an empty key path or
// value name means the root key or the default value: forwarding it would read, write or delete
// somewhere else than the caller named. Such an argument is refused instead.

bool Win32Registry::Widen(const std::string& text, std::wstring& wide) {
    // An empty text succeeds, because it is a legal root path or default value name; only a
    // non-empty text that comes out empty counts as not converted.
    wide = base::Utf8ToUtf16(text);
    return !wide.empty() || text.empty();
}

// Converts the arguments in order into an array of the same length, or gives nullopt if one of
// them fails. The comma fold runs left to right, and once converted is false the && skips the
// remaining conversions.
template <typename... Narrow>
std::optional<std::array<std::wstring, sizeof...(Narrow)>> Win32Registry::WidenAll(const Narrow&... texts) {
    std::array<std::wstring, sizeof...(Narrow)> wide;
    std::size_t index = 0;
    bool converted = true;
    ((converted = converted && Widen(texts, wide[index++])), ...);
    if (!converted) return std::nullopt;
    return wide;
}

// Common path of the narrow overloads: widens the texts, then calls the given lambda with one wide
// string per text. The lambda captures error itself, so Forward writes to it only on a refusal.
// The result type is deduced from the lambda, which lets calls returning bool and calls returning
// a type code share this.
template <typename Call, typename... Narrow>
auto Win32Registry::Forward(std::int32_t* error, Call call, const Narrow&... texts) {
    using Result = decltype(std::apply(call, std::array<std::wstring, sizeof...(Narrow)>()));
    const auto wide = WidenAll(texts...);
    if (!wide) {
        Refuse(error);
        return Result();  // false, 0 or REG_NONE
    }
    return std::apply(call, *wide);
}

bool Win32Registry::Refuse(std::int32_t* error) { return Report(RegistryErrorInvalidArgument, error); }

// Zero means either that there are no subkeys or that the call failed; the error code tells which.
std::uint32_t Win32Registry::CountSubKeys(const std::string& key, std::int32_t* error) {
    NarrowList scratch;
    return EnumSubKeys(key, scratch, error);
}

std::string Win32Registry::GetSubKeyPath(const std::string& key, std::uint32_t index, std::int32_t* error) {
    NarrowList names;
    // The enumeration reports into a local code because error may be null and a count of 0 does
    // not prove a failure.
    std::int32_t code = RegistryErrorNone;
    const std::uint32_t count = EnumSubKeys(key, names, &code);
    if (code != RegistryErrorNone) {
        Report(static_cast<RegistryError>(code), error);
        return std::string();
    }
    // Valid indexes run from 0 to count - 1: with three subkeys, index 3 is refused. The names are
    // enumerated anew on each call, so an index keeps its meaning only while the set of subkeys
    // stays the same.
    if (index >= count) {
        Report(RegistryErrorInvalidArgument, error);
        return std::string();
    }
    Report(RegistryErrorNone, error);
    return key.empty() ? names[index] : key + "\\" + names[index];
}

// Runs the wide enumeration given as a member pointer and converts the names it found. The
// caller's list is replaced only after the enumeration has succeeded; on a refusal or a failure it
// keeps its former content and the result is 0.
std::uint32_t Win32Registry::EnumNarrow(const std::string& key, WideEnumeration enumerate, NarrowList& names,
                                        std::int32_t* error) {
    const auto wide = WidenAll(key);
    if (!wide) return Refuse(error), 0;
    WideList scratch;
    std::int32_t code = RegistryErrorNone;
    const std::uint32_t count = (this->*enumerate)((*wide)[0], scratch, &code);
    if (code != RegistryErrorNone) {
        Report(static_cast<RegistryError>(code), error);
        return 0;
    }
    names = base::Utf16ListToUtf8(scratch);
    Report(RegistryErrorNone, error);
    return count;
}

std::uint32_t Win32Registry::EnumSubKeys(const std::string& key, NarrowList& names, std::int32_t* error) {
    // The WideEnumeration parameter type picks the UTF-16 overload here, so this does not lead
    // back to itself.
    return EnumNarrow(key, &Win32Registry::EnumSubKeys, names, error);
}

std::uint32_t Win32Registry::CountValues(const std::string& key, std::int32_t* error) {
    NarrowList scratch;
    return EnumValues(key, scratch, error);
}

std::uint32_t Win32Registry::EnumValues(const std::string& key, NarrowList& names, std::int32_t* error) {
    return EnumNarrow(key, &Win32Registry::EnumValues, names, error);
}

bool Win32Registry::CreateSubKey(const std::string& key, const std::string& name, std::int32_t* error) {
    // Inside the lambda k and n are wide strings, so the call resolves to the UTF-16 overload. The
    // lambdas below rely on the same rule; with narrow arguments they would call themselves again.
    return Forward(
        error, [&](Wide k, Wide n) { return CreateSubKey(k, n, error); }, key, name);
}

bool Win32Registry::DeleteSubKey(const std::string& key, const std::string& name, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return DeleteSubKey(k, n, error); }, key, name);
}

bool Win32Registry::ReadString(const std::string& key, const std::string& name, std::string& value,
                               std::int32_t* error) {
    // Unlike the other forms, a refused read leaves no stale text behind.
    const auto wide = WidenAll(key, name);
    if (!wide) {
        value.clear();
        return Refuse(error);
    }
    // Picks the overload with wide key and narrow value, which in turn reads UTF-16 text and
    // converts it to UTF-8.
    return ReadString((*wide)[0], (*wide)[1], value, error);
}

bool Win32Registry::WriteString(const std::string& key, const std::string& name, const std::string& value,
                                std::int32_t* error) {
    // Only key and name are widened at this point. The value stays narrow and is widened by the
    // overload this reaches, which refuses an invalid value before the key is opened.
    return Forward(
        error, [&](Wide k, Wide n) { return WriteString(k, n, value, error); }, key, name);
}

bool Win32Registry::ReadString(const std::string& key, const std::string& name, std::wstring& value,
                               std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return ReadString(k, n, value, error); }, key, name);
}

bool Win32Registry::WriteString(const std::string& key, const std::string& name, const std::wstring& value,
                                std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return WriteString(k, n, value, error); }, key, name);
}

bool Win32Registry::ReadBinary(const std::string& key, const std::string& name, Bytes& value, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return ReadBinary(k, n, value, error); }, key, name);
}

bool Win32Registry::WriteBinary(const std::string& key, const std::string& name, const Bytes& value,
                                std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return WriteBinary(k, n, value, error); }, key, name);
}

bool Win32Registry::ReadDword(const std::string& key, const std::string& name, std::uint32_t* value,
                              std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return ReadDword(k, n, value, error); }, key, name);
}

bool Win32Registry::WriteDword(const std::string& key, const std::string& name, std::uint32_t value,
                               std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return WriteDword(k, n, value, error); }, key, name);
}

bool Win32Registry::ReadMultiString(const std::string& key, const std::string& name, NarrowList& value,
                                    std::int32_t* error) {
    WideList scratch;
    const bool ok = Forward(
        error, [&](Wide k, Wide n) { return ReadMultiString(k, n, scratch, error); }, key, name);
    // Runs after a failure too: the wide form fills scratch only on success, so value is then
    // emptied instead of keeping an old list.
    value = base::Utf16ListToUtf8(scratch);
    return ok;
}

bool Win32Registry::WriteMultiString(const std::string& key, const std::string& name, const NarrowList& value,
                                     std::int32_t* error) {
    // An item that does not convert becomes empty, which the join refuses.
    const auto write = [&](Wide k, Wide n) { return WriteMultiString(k, n, base::Utf8ListToUtf16(value), error); };
    return Forward(error, write, key, name);
}

bool Win32Registry::DeleteValue(const std::string& key, const std::string& name, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return DeleteValue(k, n, error); }, key, name);
}

bool Win32Registry::CopyKey(const std::string& source, const std::string& destination, std::int32_t* error) {
    return Forward(
        error, [&](Wide s, Wide d) { return CopyKey(s, d, error); }, source, destination);
}

bool Win32Registry::CopyValue(const std::string& sourceKey, const std::string& sourceName,
                              const std::string& destinationKey, const std::string& destinationName,
                              std::int32_t* error) {
    const auto copy = [&](Wide sk, Wide sn, Wide dk, Wide dn) { return CopyValue(sk, sn, dk, dn, error); };
    // All four texts are converted before anything is read, so one invalid text leaves source and
    // destination untouched.
    return Forward(error, copy, sourceKey, sourceName, destinationKey, destinationName);
}

bool Win32Registry::DeleteKeyTree(const std::string& key, const std::string& name, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return DeleteKeyTree(k, n, error); }, key, name);
}

// Stores the handle as it is: the former root is not closed and the new one is not duplicated, so
// it must stay open for as long as operations use it.
void Win32Registry::SetRootKey(HKEY rootKey) { root = rootKey; }

std::uint32_t Win32Registry::GetValueType(const std::string& key, const std::string& name, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return GetValueType(k, n, error); }, key, name);
}

bool Win32Registry::ReadString(const std::wstring& key, const std::wstring& name, std::string& value,
                               std::int32_t* error) {
    std::wstring scratch;
    // After a failure scratch is empty, so value comes back empty as well, even when the key could
    // not be opened. The all-wide overload differs there: a failed open leaves the caller's text
    // as it was.
    const bool ok = ReadString(key, name, scratch, error);
    value = base::Utf16ToUtf8(scratch);
    return ok;
}

bool Win32Registry::WriteString(const std::wstring& key, const std::wstring& name, const std::string& value,
                                std::int32_t* error) {
    // Only the value still needs converting. Text that is not valid UTF-8 is refused with
    // RegistryErrorInvalidArgument rather than stored as an empty string.
    return Forward(
        error, [&](Wide v) { return WriteString(key, name, v, error); }, value);
}

bool Win32Registry::ReadQword(const std::string& key, const std::string& name, std::uint64_t* value,
                              std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return ReadQword(k, n, value, error); }, key, name);
}

bool Win32Registry::WriteQword(const std::string& key, const std::string& name, std::uint64_t value,
                               std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return WriteQword(k, n, value, error); }, key, name);
}

bool Win32Registry::KeyExists(const std::string& key, std::int32_t* error) {
    return Forward(
        error, [&](Wide k) { return KeyExists(k, error); }, key);
}

bool Win32Registry::SubKeyExists(const std::string& key, const std::string& name, std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return SubKeyExists(k, n, error); }, key, name);
}

bool Win32Registry::DeleteKey(const std::string& path, std::int32_t* error) {
    return Forward(
        error, [&](Wide p) { return DeleteKey(p, error); }, path);
}

bool Win32Registry::CreateKey(const std::string& path, std::int32_t* error) {
    return Forward(
        error, [&](Wide p) { return CreateKey(p, error); }, path);
}

bool Win32Registry::ReadValue(const std::string& key, const std::string& name, Bytes& value, std::uint32_t* type,
                              std::int32_t* error) {
    return Forward(
        error, [&](Wide k, Wide n) { return ReadValue(k, n, value, type, error); }, key, name);
}

// The flags join the access mask of later opens and creations, KEY_WOW64_64KEY for instance. The
// methods here open their keys anew on each call, so the change takes effect with the next one.
void Win32Registry::SetViewFlags(std::uint32_t flags) { viewFlags = flags; }

// Inner steps of a larger operation and successful calls overwrite this too, so read it straight
// after the call of interest.
RegistryError Win32Registry::LastError() const { return lastError; }

// ---- Values ----

std::uint32_t Win32Registry::GetValueType(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) {
        ReportStatus(status, error);
        return REG_NONE;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    // A null data pointer asks for type and size only. REG_NONE as the result may also be the type
    // that is really stored; the error code separates that from a failure.
    status = RegQueryValueExW(handle.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (!ReportStatus(status, error)) return REG_NONE;
    return type;
}

bool Win32Registry::ReadString(const std::wstring& key, const std::wstring& name, std::wstring& value,
                               std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);

    std::wstring units;
    status = base::ReadRegistryTextUnits(handle.Get(), name.c_str(), base::RegistryTextTypes::Strings, units);
    // MapRegistryStatus has no case for this status and would give RegistryErrorFailed, so it is
    // turned into the wrong-type code here.
    if (status == ERROR_UNSUPPORTED_TYPE) {
        value.clear();
        return Report(RegistryErrorWrongType, error);
    }
    if (status != ERROR_SUCCESS) {
        value.clear();
        return ReportStatus(status, error);
    }
    value = base::WithoutTerminator(std::move(units));
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::WriteString(const std::wstring& key, const std::wstring& name, const std::wstring& value,
                                std::int32_t* error) {
    // The size is in bytes and includes the terminator that REG_SZ data should carry: two
    // characters are written as 3 units, 6 bytes. c_str() guarantees that the extra unit exists.
    return WriteData(key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t), error);
}

namespace {

// Reads a fixed-size number straight into the caller's variable. The type test comes first, so
// a longer value of another type is reported as the wrong type rather than as too large.
template <typename Number>
RegistryError QueryNumber(HKEY handle, const std::wstring& name, DWORD expectedType, Number* value) {
    // Starts as the expected type, so that a query which fails without setting a type is reported
    // by its own status.
    DWORD type = expectedType;
    DWORD size = sizeof(Number);
    // A 10-byte REG_SZ read as REG_DWORD gives ERROR_MORE_DATA together with the type REG_SZ,
    // hence RegistryErrorWrongType. A 10-byte REG_DWORD passes the type test and ends as
    // RegistryErrorFailed.
    const LONG status = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (type != expectedType && type != REG_NONE) return RegistryErrorWrongType;
    return MapRegistryStatus(status);
}

}  // namespace

// Number and type have to agree, because the query offers the system exactly sizeof(Number) bytes:
// 4 for REG_DWORD, 8 for REG_QWORD.
template <typename Number>
bool Win32Registry::ReadNumber(const std::wstring& key, const std::wstring& name, DWORD type, Number* value,
                               std::int32_t* error) {
    // Without a destination the system would only measure and the read would pass as success.
    if (value == nullptr) return Report(RegistryErrorInvalidArgument, error);
    base::UniqueRegistryKey handle;
    const LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    return Report(QueryNumber(handle.Get(), name, type, value), error);
}

bool Win32Registry::ReadDword(const std::wstring& key, const std::wstring& name, std::uint32_t* value,
                              std::int32_t* error) {
    return ReadNumber(key, name, REG_DWORD, value, error);
}

bool Win32Registry::ReadQword(const std::wstring& key, const std::wstring& name, std::uint64_t* value,
                              std::int32_t* error) {
    return ReadNumber(key, name, REG_QWORD, value, error);
}

namespace {

// The size counts bytes, for text as well; the caller includes whatever terminator the type needs.
LONG SetValue(HKEY handle, const std::wstring& name, DWORD type, const void* data, std::size_t size) {
    return RegSetValueExW(handle, name.c_str(), 0, type, DataOrDummy(data, size), static_cast<DWORD>(size));
}

}  // namespace

// Shared by the string, number and binary writers. The key must exist already, since Open does not
// create it: a missing one gives RegistryErrorNotFound. The value is set only after a successful
// open, so status carries the first failure.
bool Win32Registry::WriteData(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                              std::size_t size, std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    if (status == ERROR_SUCCESS) status = SetValue(handle.Get(), name, type, data, size);
    return ReportStatus(status, error);
}

bool Win32Registry::WriteDword(const std::wstring& key, const std::wstring& name, std::uint32_t value,
                               std::int32_t* error) {
    return WriteData(key, name, REG_DWORD, &value, sizeof(value), error);
}

bool Win32Registry::WriteQword(const std::wstring& key, const std::wstring& name, std::uint64_t value,
                               std::int32_t* error) {
    return WriteData(key, name, REG_QWORD, &value, sizeof(value), error);
}

bool Win32Registry::WriteBinary(const std::wstring& key, const std::wstring& name, const Bytes& value,
                                std::int32_t* error) {
    // An empty vector is stored as a value of length 0; SetValue then swaps the data pointer for a
    // dummy byte.
    return WriteData(key, name, REG_BINARY, value.data(), value.size(), error);
}

bool Win32Registry::WriteMultiString(const std::wstring& key, const std::wstring& name, const WideList& value,
                                     std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    std::wstring data;
    // An empty item would end the list early when read back, so such a list is refused and the
    // stored value stays as it was. Since the key is opened first, a missing key is reported ahead
    // of a bad list.
    if (!JoinMultiString(value, data)) return Report(RegistryErrorInvalidArgument, error);
    status = SetValue(handle.Get(), name, REG_MULTI_SZ, data.data(), data.size() * sizeof(wchar_t));
    return ReportStatus(status, error);
}

namespace {

// Learns type and size, then reads the data into a buffer of that size (new bytes zero).
// Returns the status of the first failing query; the buffer keeps the learnt size.
template <typename Buffer>
LONG QueryData(HKEY handle, const std::wstring& name, DWORD* type, DWORD requiredType, Buffer& buffer, DWORD* size,
               bool* wrongType) {
    *size = 0;
    LONG status = RegQueryValueExW(handle, name.c_str(), nullptr, type, nullptr, size);
    if (status != ERROR_SUCCESS) return status;
    // REG_NONE as requiredType accepts whatever type is stored. A mismatch returns ERROR_SUCCESS
    // with wrongType set and the buffer untouched, so a caller that requires a type has to look at
    // wrongType before the status.
    if (requiredType != REG_NONE && *type != requiredType) {
        *wrongType = true;
        return ERROR_SUCCESS;
    }
    const std::size_t unit = sizeof(typename Buffer::value_type);
    // Rounds up to whole elements: 5 bytes in 2-byte units give (5 + 1) / 2 = 3 elements, which is
    // 6 bytes, so the buffer is never smaller than the size offered to the second query.
    buffer.resize((*size + unit - 1) / unit);
    // Empty data needs no second query, and the pointer of an empty buffer may be null, which
    // would only measure again.
    if (*size == 0) return ERROR_SUCCESS;
    // If the value has grown since it was measured, this gives ERROR_MORE_DATA, which the callers
    // report as RegistryErrorFailed.
    return RegQueryValueExW(handle, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), size);
}

}  // namespace

bool Win32Registry::ReadBinary(const std::wstring& key, const std::wstring& name, Bytes& value, std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_QUERY_VALUE, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    status = QueryData(handle.Get(), name, &type, REG_BINARY, value, &size, &wrongType);
    // Has to come before the status, which is ERROR_SUCCESS on a type mismatch.
    if (wrongType) return Report(RegistryErrorWrongType, error);
    return ReportStatus(status, error);
}

bool Win32Registry::ReadValue(const std::wstring& key, const std::wstring& name, Bytes& value, std::uint32_t* type,
                              std::int32_t* error) {
    if (type == nullptr) return Report(RegistryErrorInvalidArgument, error);
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    DWORD valueType = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    // REG_NONE asks for any type, so wrongType stays false and needs no test. The caller's type
    // variable is set only once the data has been read.
    status = QueryData(handle.Get(), name, &valueType, REG_NONE, value, &size, &wrongType);
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    *type = valueType;
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::ReadMultiString(const std::wstring& key, const std::wstring& name, WideList& value,
                                    std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    std::vector<wchar_t> data;  // units, so that the data is aligned for wchar_t
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool wrongType = false;
    status = QueryData(handle.Get(), name, &type, REG_MULTI_SZ, data, &size, &wrongType);
    if (wrongType) return Report(RegistryErrorWrongType, error);
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    if (size == 0) return Report(RegistryErrorNone, error);
    // Counts whole units only: a size of 5 bytes gives 2 units and the odd byte is left out.
    value = SplitMultiString(data.data(), size / sizeof(wchar_t));
    return Report(RegistryErrorNone, error);
}

bool Win32Registry::DeleteValue(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_SET_VALUE, handle.Receive());
    // An empty name deletes the key's default value; the key itself stays.
    if (status == ERROR_SUCCESS) status = RegDeleteValueW(handle.Get(), name.c_str());
    return ReportStatus(status, error);
}

bool Win32Registry::CopyValue(const std::wstring& sourceKey, const std::wstring& sourceName,
                              const std::wstring& destinationKey, const std::wstring& destinationName,
                              std::int32_t* error) {
    // Neither side may be the root itself. Empty value names are accepted and mean the default
    // value.
    if (sourceKey.empty() || destinationKey.empty()) return Report(RegistryErrorInvalidArgument, error);

    base::UniqueRegistryKey source;
    LONG status = Open(sourceKey, KEY_QUERY_VALUE, source.Receive());
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    DWORD type = REG_NONE;
    DWORD size = 0;
    status = RegQueryValueExW(source.Get(), sourceName.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    if (type == REG_NONE) return Report(RegistryErrorWrongType, error);
    // The data is read completely before the destination is opened, so a failing read changes
    // nothing there.
    Bytes data(size);
    if (size != 0) {
        status = RegQueryValueExW(source.Get(), sourceName.c_str(), nullptr, &type, data.data(), &size);
        if (status != ERROR_SUCCESS) return ReportStatus(status, error);
    }

    base::UniqueRegistryKey destination;
    status = Open(destinationKey, KEY_SET_VALUE, destination.Receive());
    if (status == ERROR_SUCCESS) status = SetValue(destination.Get(), destinationName, type, data.data(), size);
    return ReportStatus(status, error);
}

// ---- Keys ----

bool Win32Registry::KeyExists(const std::wstring& key, std::int32_t* error) {
    base::UniqueRegistryKey handle;
    // The open itself is the test, and READ_CONTROL asks for less than KEY_READ. A missing key
    // gives false with RegistryErrorNotFound, while one that exists but denies this right gives
    // false with RegistryErrorAccessDenied.
    return ReportStatus(Open(key, READ_CONTROL, handle.Receive()), error);
}

bool Win32Registry::SubKeyExists(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    return KeyExists(JoinKey(key, name), error);
}

bool Win32Registry::CreateSubKey(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    if (name.empty()) return Report(RegistryErrorInvalidArgument, error);
    base::UniqueRegistryKey handle;
    // Succeeds for a key that already exists too, because RegCreateKeyExW then just opens it;
    // CreateKey depends on that for the levels already present. The disposition is not requested,
    // so the caller cannot tell the two cases apart.
    const LONG status = RegCreateKeyExW(root, JoinKey(key, name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        viewFlags | KEY_CREATE_SUB_KEY, nullptr, handle.Receive(), nullptr);
    return ReportStatus(status, error);
}

bool Win32Registry::DeleteSubKey(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    if (name.empty()) return Report(RegistryErrorInvalidArgument, error);
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    // RegDeleteKeyW refuses a key that still has subkeys; DeleteKeyTree removes those first.
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(handle.Get(), name.c_str());
    return ReportStatus(status, error);
}

bool Win32Registry::DeleteKey(const std::wstring& path, std::int32_t* error) {
    // The last backslash parts the parent from the name: App\Data\Cache is split into App\Data and
    // Cache. A path without a backslash is refused.
    const std::size_t split = path.rfind(L'\\');
    if (split == std::wstring::npos) return Report(RegistryErrorInvalidArgument, error);
    return DeleteSubKey(path.substr(0, split), path.substr(split + 1), error);
}

bool Win32Registry::CreateKey(const std::wstring& path, std::int32_t* error) {
    // A path of one name is taken as an existing top-level key.
    const std::size_t split = path.rfind(L'\\');
    if (split == std::wstring::npos) return Report(RegistryErrorNone, error);
    const std::wstring parent = path.substr(0, split);
    // Parents come first: for App\Data\Cache the recursion goes down to App, then App\Data is
    // created and after it the full path. A failing level ends the walk with its error already
    // reported; levels created before it stay.
    if (!CreateKey(parent, error)) return false;
    return CreateSubKey(parent, path.substr(split + 1), error);
}

bool Win32Registry::DeleteKeyTree(const std::wstring& key, const std::wstring& name, std::int32_t* error) {
    if (name.empty()) return Report(RegistryErrorInvalidArgument, error);
    const std::wstring full = JoinKey(key, name);
    WideList children;
    EnumSubKeys(full, children, nullptr);  // a failure leaves the list empty; the delete tells
    // The names were all collected before the first deletion, since deleting during the
    // enumeration would shift the indexes. Children go before their parent, and the first failure
    // ends the walk; what was deleted by then stays deleted.
    for (const std::wstring& child : children) {
        if (!DeleteKeyTree(full, child, error)) return false;
    }
    return DeleteSubKey(key, name, error);
}

// Collects the names by asking for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS, which is the
// only normal end. The list is untouched if the key does not open and is cleared if the walk fails
// midway, so a partial list is not returned.
std::uint32_t Win32Registry::EnumNames(const std::wstring& key, DWORD units, NameEnumerator enumerate, WideList& names,
                                       std::int32_t* error) {
    base::UniqueRegistryKey handle;
    LONG status = Open(key, KEY_READ, handle.Receive());
    if (status != ERROR_SUCCESS) {
        ReportStatus(status, error);
        return 0;
    }
    names.clear();
    std::vector<wchar_t> buffer(units);
    for (DWORD index = 0;; ++index) {
        // Set anew in each round because the call overwrites it: in goes the buffer size with room
        // for the terminator, out comes the name length without it. After a name of 4 characters
        // it holds 4, too small for a longer name that follows.
        DWORD capacity = units;
        status = enumerate(handle.Get(), index, buffer.data(), &capacity);
        if (status != ERROR_SUCCESS) break;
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

std::uint32_t Win32Registry::EnumSubKeys(const std::wstring& key, WideList& names, std::int32_t* error) {
    return EnumNames(
        key, kKeyNameUnits,
        [](HKEY h, DWORD index, wchar_t* buffer, DWORD* capacity) {
            return RegEnumKeyExW(h, index, buffer, capacity, nullptr, nullptr, nullptr, nullptr);
        },
        names, error);
}

std::uint32_t Win32Registry::EnumValues(const std::wstring& key, WideList& names, std::int32_t* error) {
    // A default value that has been set appears as an empty name, which CopyKey hands on to
    // CopyValue unchanged.
    return EnumNames(
        key, kValueNameUnits,
        [](HKEY h, DWORD index, wchar_t* buffer, DWORD* capacity) {
            return RegEnumValueW(h, index, buffer, capacity, nullptr, nullptr, nullptr, nullptr);
        },
        names, error);
}

// Copies the values first and then each subkey by recursion, merging into the destination: values
// of the same name are overwritten, others already there stay. The first failure stops the copy,
// and what was copied by then remains.
bool Win32Registry::CopyKey(const std::wstring& source, const std::wstring& destination, std::int32_t* error) {
    // The backslash appended in the subtree test further down limits it to whole key names: with
    // the source App, the destination app\Old is refused while Application is allowed.
    if (source.empty() || destination.empty()) return Report(RegistryErrorInvalidArgument, error);
    // Key names compare without case in the registry: a case-sensitive test would let a copy
    // into the source's own subtree through, and that copy would chase itself without end.
    if (base::StartsWith(destination, source + L"\\", true)) return Report(RegistryErrorInvalidArgument, error);
    // The destination has to exist before the values are copied, since CopyValue opens it without
    // creating it.
    if (!CreateKey(destination, error)) return false;

    WideList values;
    // A separate code is needed because error may be null and a count of 0 is normal for a key
    // without values.
    std::int32_t code = RegistryErrorNone;
    EnumValues(source, values, &code);
    if (code != RegistryErrorNone) return Report(static_cast<RegistryError>(code), error);
    for (const std::wstring& value : values) {
        if (!CopyValue(source, value, destination, value, error)) return false;
    }

    WideList children;
    EnumSubKeys(source, children, &code);
    if (code != RegistryErrorNone) return Report(static_cast<RegistryError>(code), error);
    for (const std::wstring& child : children) {
        // Both paths grow by the same name: copying App to Save with the child Data goes on as
        // App\Data to Save\Data.
        if (!CopyKey(JoinKey(source, child), JoinKey(destination, child), error)) return false;
    }
    return Report(RegistryErrorNone, error);
}

}  // namespace qv::registry
