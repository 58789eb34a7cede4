#pragma once
// The owner template alone, free of platform headers, for headers that portable code also reads
// (a class that owns a platform resource but is declared where no Windows header exists). Where an
// owner is released, base/LastErrorKeeper.h must be included; base/UniqueAny.h brings it.

namespace qv::base {

// Complete wherever a release is compiled (base/LastErrorKeeper.h, which base/UniqueAny.h brings).
class LastErrorKeeper;

// Sole owner of one resource. Releasing leaves the thread's last-error code as it was, so an
// owner going out of scope never hides the code of the call that failed before it.
template <typename Traits, typename Keeper = LastErrorKeeper>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(Type value) : value(value) {}
    ~UniqueAny() { Reset(); }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value(other.Release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    [[nodiscard]] Type Get() const { return value; }
    [[nodiscard]] bool IsValid() const { return Traits::IsValid(value); }
    explicit operator bool() const { return IsValid(); }

    // For out-parameters of the platform functions: whatever was owned before is released.
    [[nodiscard]] Type* Receive() {
        Reset();
        return &value;
    }
    // Hands the resource to the caller, who releases it: dropping the answer leaks it.
    [[nodiscard]] Type Release() {
        Type released = value;
        value = Traits::Empty();
        return released;
    }
    // Takes the old resource out before releasing it, so that a release that reaches this owner
    // again (a platform callback, a second close) finds it empty.
    void Reset(Type replacement = Traits::Empty()) {
        Type old = value;
        value = replacement;
        if (Traits::IsValid(old)) {
            const Keeper keeper;
            Traits::Close(old);
        }
    }

private:
    Type value = Traits::Empty();
};

// Traits for a resource whose only empty value is `Empty()`.
template <typename T, T (*EmptyValue)(), void (*CloseFunction)(T)>
struct SimpleTraits {
    using Type = T;
    static Type Empty() { return EmptyValue(); }
    static bool IsValid(Type value) { return value != EmptyValue(); }
    static void Close(Type value) { CloseFunction(value); }
};

}  // namespace qv::base
