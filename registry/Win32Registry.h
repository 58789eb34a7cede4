/*
 * Reads, writes, enumerates, copies and deletes Windows registry keys and values, all addressed by
 * paths below one root handle. A call with narrow texts has them converted from UTF-8 to UTF-16
 * and then goes on to the matching wide slot; a text that cannot be converted ends the call before
 * any key is opened. Open turns a path into a handle below the root, and Report settles the
 * outcome for both the object and the caller. The root and the view flags carry over from call to
 * call, so they are set before the operations that depend on them.
 */
#pragma once
// The Windows implementation of Registry. It holds no open key between calls: each operation
// opens what it needs with the access that operation requires, OR-ed with the view flags.
// One object serves one thread at a time (the last error belongs to the object).

#include <array>
#include <optional>

#include "registry/Registry.h"

namespace qv::registry {

// The order of the virtual declarations is a contract: the number beside a slot is its place in
// the table. A virtual added, removed or moved between two others shifts the later ones, and a
// caller compiled against the old order would then reach the wrong method. A new virtual goes
// after slot 58; non-virtual methods leave the table as it is.
class Win32Registry : public Registry {
public:
    Win32Registry() = default;
    // Defaulted, so it does not close the root handle. Whoever passed that handle to SetRootKey
    // still owns it and has to keep it open for as long as this object is used.
    ~Win32Registry() override = default;  // 0

    // Slots 1-22, narrow forms of the interface.
    [[nodiscard]] std::uint32_t CountSubKeys(const std::string& key, std::int32_t* error = nullptr) override;
    // A refused key shows here as an empty path, so the reason has to come from error or
    // LastError.
    [[nodiscard]] std::string GetSubKeyPath(const std::string& key, std::uint32_t index,
                                            std::int32_t* error = nullptr) override;
    // The names arrive in the list and the answer is their count. A refused key also answers 0, so
    // a caller who must tell that from a key without subkeys has to look at error.
    std::uint32_t EnumSubKeys(const std::string& key, NarrowList& names, std::int32_t* error = nullptr) override;
    [[nodiscard]] std::uint32_t CountValues(const std::string& key, std::int32_t* error = nullptr) override;
    std::uint32_t EnumValues(const std::string& key, NarrowList& names, std::int32_t* error = nullptr) override;
    // An empty key stands for the root itself, so CreateSubKey("", "A") addresses A directly below
    // it.
    [[nodiscard]] bool CreateSubKey(const std::string& key, const std::string& name,
                                    std::int32_t* error = nullptr) override;
    [[nodiscard]] bool DeleteSubKey(const std::string& key, const std::string& name,
                                    std::int32_t* error = nullptr) override;
    // A refused name also clears value, so text left over from an earlier read cannot pass for
    // this one's result.
    bool ReadString(const std::string& key, const std::string& name, std::string& value,
                    std::int32_t* error = nullptr) override;
    [[nodiscard]] bool WriteString(const std::string& key, const std::string& name, const std::string& value,
                                   std::int32_t* error = nullptr) override;
    // Only the type of value differs from the narrow overload: key and name are still converted
    // and may be refused, while the data stays UTF-16 on its way out.
    bool ReadString(const std::string& key, const std::string& name, std::wstring& value,
                    std::int32_t* error = nullptr) override;
    [[nodiscard]] bool WriteString(const std::string& key, const std::string& name, const std::wstring& value,
                                   std::int32_t* error = nullptr) override;
    [[nodiscard]] bool ReadBinary(const std::string& key, const std::string& name, Bytes& value,
                                  std::int32_t* error = nullptr) override;
    [[nodiscard]] bool WriteBinary(const std::string& key, const std::string& name, const Bytes& value,
                                   std::int32_t* error = nullptr) override;
    [[nodiscard]] bool ReadDword(const std::string& key, const std::string& name, std::uint32_t* value,
                                 std::int32_t* error = nullptr) override;
    [[nodiscard]] bool WriteDword(const std::string& key, const std::string& name, std::uint32_t value,
                                  std::int32_t* error = nullptr) override;
    bool ReadMultiString(const std::string& key, const std::string& name, NarrowList& value,
                         std::int32_t* error = nullptr) override;
    // In multi-string data an empty item reads as the end of the list: {"a", "", "c"} would come
    // back as "a" alone. JoinMultiString refuses such a list, while a list with no items is valid
    // and packs to two NULs.
    [[nodiscard]] bool WriteMultiString(const std::string& key, const std::string& name, const NarrowList& value,
                                        std::int32_t* error = nullptr) override;
    [[nodiscard]] bool DeleteValue(const std::string& key, const std::string& name,
                                   std::int32_t* error = nullptr) override;
    // Both arguments are whole paths below the root, not a key and a name in it. A refused
    // destination ends the call; taken as empty, it would make the root the target of the copy.
    [[nodiscard]] bool CopyKey(const std::string& source, const std::string& destination,
                               std::int32_t* error = nullptr) override;
    [[nodiscard]] bool CopyValue(const std::string& sourceKey, const std::string& sourceName,
                                 const std::string& destinationKey, const std::string& destinationName,
                                 std::int32_t* error = nullptr) override;
    [[nodiscard]] bool DeleteKeyTree(const std::string& key, const std::string& name,
                                     std::int32_t* error = nullptr) override;
    void SetRootKey(HKEY root) override;

    // Slots 23-58.
    [[nodiscard]] virtual std::uint32_t GetValueType(const std::string& key, const std::string& name,  // 23
                                                     std::int32_t* error = nullptr);
    // Overloads are chosen by the width of the texts: "A" picks the narrow form and L"A" the wide
    // one. Key and name must have the same width, as no overload mixes them.
    [[nodiscard]] virtual std::uint32_t GetValueType(const std::wstring& key, const std::wstring& name,  // 24
                                                     std::int32_t* error = nullptr);
    virtual bool ReadString(const std::wstring& key, const std::wstring& name,  // 25
                            std::string& value, std::int32_t* error = nullptr);
    virtual bool ReadString(const std::wstring& key, const std::wstring& name,  // 26
                            std::wstring& value, std::int32_t* error = nullptr);
    // The value is the one narrow text here and is checked too: bytes that are not UTF-8 refuse
    // the call instead of storing an empty string.
    [[nodiscard]] virtual bool WriteString(const std::wstring& key, const std::wstring& name,  // 27
                                           const std::string& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteString(const std::wstring& key, const std::wstring& name,  // 28
                                           const std::wstring& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool ReadDword(const std::wstring& key, const std::wstring& name,  // 29
                                         std::uint32_t* value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteDword(const std::wstring& key, const std::wstring& name,  // 30
                                          std::uint32_t value, std::int32_t* error = nullptr);
    // A REG_QWORD holds 8 bytes and a REG_DWORD 4, hence a separate pair of slots with a 64-bit
    // variable.
    [[nodiscard]] virtual bool ReadQword(const std::string& key, const std::string& name,  // 31
                                         std::uint64_t* value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool ReadQword(const std::wstring& key, const std::wstring& name,  // 32
                                         std::uint64_t* value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteQword(const std::string& key, const std::string& name,  // 33
                                          std::uint64_t value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteQword(const std::wstring& key, const std::wstring& name,  // 34
                                          std::uint64_t value, std::int32_t* error = nullptr);
    virtual bool ReadMultiString(const std::wstring& key, const std::wstring& name,  // 35
                                 WideList& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteMultiString(const std::wstring& key, const std::wstring& name,  // 36
                                                const WideList& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool ReadBinary(const std::wstring& key, const std::wstring& name,  // 37
                                          Bytes& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool WriteBinary(const std::wstring& key, const std::wstring& name,  // 38
                                           const Bytes& value, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool DeleteValue(const std::wstring& key, const std::wstring& name,  // 39
                                           std::int32_t* error = nullptr);
    // False stands for a refused path as well as for an absent key; error tells the two apart.
    [[nodiscard]] virtual bool KeyExists(const std::string& key, std::int32_t* error = nullptr);   // 40
    [[nodiscard]] virtual bool KeyExists(const std::wstring& key, std::int32_t* error = nullptr);  // 41
    [[nodiscard]] virtual bool SubKeyExists(const std::string& key, const std::string& name,       // 42
                                            std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool SubKeyExists(const std::wstring& key, const std::wstring& name,  // 43
                                            std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool CreateSubKey(const std::wstring& key, const std::wstring& name,  // 44
                                            std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool DeleteSubKey(const std::wstring& key, const std::wstring& name,  // 45
                                            std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool DeleteKey(const std::string& path, std::int32_t* error = nullptr);   // 46
    [[nodiscard]] virtual bool DeleteKey(const std::wstring& path, std::int32_t* error = nullptr);  // 47
    [[nodiscard]] virtual bool CreateKey(const std::string& path, std::int32_t* error = nullptr);   // 48
    [[nodiscard]] virtual bool CreateKey(const std::wstring& path, std::int32_t* error = nullptr);  // 49
    [[nodiscard]] virtual bool DeleteKeyTree(const std::wstring& key, const std::wstring& name,     // 50
                                             std::int32_t* error = nullptr);
    virtual std::uint32_t EnumSubKeys(const std::wstring& key, WideList& names,  // 51
                                      std::int32_t* error = nullptr);
    virtual std::uint32_t EnumValues(const std::wstring& key, WideList& names,  // 52
                                     std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool CopyKey(const std::wstring& source, const std::wstring& destination,  // 53
                                       std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool CopyValue(const std::wstring& sourceKey, const std::wstring& sourceName,  // 54
                                         const std::wstring& destinationKey, const std::wstring& destinationName,
                                         std::int32_t* error = nullptr);
    // The flags are OR-ed into the access mask at each opening, so they should be view bits such
    // as KEY_WOW64_64KEY and not access rights. As no handle is cached, a change needs nothing
    // reopened.
    virtual void SetViewFlags(std::uint32_t flags);                                                      // 55
    // Report stores success as well as failure, so read this before the next operation on the same
    // object replaces it.
    [[nodiscard]] virtual RegistryError LastError() const;                                               // 56
    // Bytes and type come back together, which lets a caller handle a value whose type is not
    // known beforehand; ReadBinary has no way to pass the type on.
    [[nodiscard]] virtual bool ReadValue(const std::string& key, const std::string& name, Bytes& value,  // 57
                                         std::uint32_t* type, std::int32_t* error = nullptr);
    [[nodiscard]] virtual bool ReadValue(const std::wstring& key, const std::wstring& name, Bytes& value,  // 58
                                         std::uint32_t* type, std::int32_t* error = nullptr);

private:
    // The result must be tested: an empty wide text is also what a valid empty input gives, so it
    // cannot serve as the sign of failure.
    static bool Widen(const std::string& text, std::wstring& wide);
    // The wide forms of all texts, or nothing when one of them is refused.
    template <typename... Narrow>
    static std::optional<std::array<std::wstring, sizeof...(Narrow)>> WidenAll(const Narrow&... texts);
    // The narrow slots' one shape: widen the texts and hand them to `call` (which calls the wide
    // slot through the virtual table), or refuse and answer false, 0 or REG_NONE.
    template <typename Call, typename... Narrow>
    auto Forward(std::int32_t* error, Call call, const Narrow&... texts);
    // The common end for a text that fails conversion: the last error and the caller's error both
    // become RegistryErrorInvalidArgument.
    bool Refuse(std::int32_t* error);
    // Stores code as the last error, passes it to the caller, and tells whether it is success.
    bool Report(RegistryError code, std::int32_t* error);
    // Takes the LONG that a registry function returned, whereas Report takes a RegistryError. The
    // two sets of codes are separate, so a raw Windows status goes through here first.
    bool ReportStatus(LONG status, std::int32_t* error);
    // Being const, it cannot set the last error; it returns the status for the caller to report.
    // After ERROR_SUCCESS the handle is the caller's to close with RegCloseKey on each way out.
    LONG Open(const std::wstring& key, REGSAM access, HKEY* handle) const;

    // One call of RegEnumKeyExW or RegEnumValueW: the name at `index` into `buffer`, whose
    // capacity in units is in and the name's length out.
    using NameEnumerator = LONG (*)(HKEY handle, DWORD index, wchar_t* buffer, DWORD* capacity);
    using WideEnumeration = std::uint32_t (Win32Registry::*)(const std::wstring& key, WideList& names,
                                                             std::int32_t* error);
    // The names of one kind below key, through a buffer of `units` units.
    std::uint32_t EnumNames(const std::wstring& key, DWORD units, NameEnumerator enumerate, WideList& names,
                            std::int32_t* error);
    // A narrow enumeration through the wide slot `enumerate` (called through the virtual table).
    std::uint32_t EnumNarrow(const std::string& key, WideEnumeration enumerate, NarrowList& names, std::int32_t* error);
    // Numbers read straight into the caller's variable; data of any type written from bytes.
    template <typename Number>
    bool ReadNumber(const std::wstring& key, const std::wstring& name, DWORD type, Number* value, std::int32_t* error);
    // The registry API counts data in a DWORD of bytes, so a size above 4294967295 does not fit.
    // For text the count is bytes, not units: "kept" with its NUL is 5 units and 10 bytes.
    bool WriteData(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, std::size_t size,
                   std::int32_t* error);

    // A borrowed handle. Until SetRootKey is called, paths resolve below HKEY_LOCAL_MACHINE, where
    // writing usually needs elevated rights.
    HKEY root = HKEY_LOCAL_MACHINE;
    // 0 asks for no particular view, which leaves the choice to Windows according to the bitness
    // of the process.
    std::uint32_t viewFlags = 0;
    RegistryError lastError = RegistryErrorNone;
};

}  // namespace qv::registry
