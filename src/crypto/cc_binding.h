#pragma once

// Inside the toolkit: reading a bound entry point as its function type.

#include "crypto/cc.h"
#include "platform/cryptolib/entry_points.h"

namespace crypto_detail {

// The entry point's function, or — when the library does not export it —
// unimplemented, printed and thrown, so nothing calls through an empty slot.
template <typename F>
F entry(CC::EntryPoint point, std::string_view operation, const std::source_location& where) {
    void* address = CC::resolve(point);
    if (address == nullptr) {
        CC::printDiagnostic(CC::CCError::unimplemented, operation, where);
        throw CC::CCError::unimplemented;
    }
    return reinterpret_cast<F>(address);
}

// Throws the error for a failing status (printed once, by checkStatus).
inline void check(std::int32_t status, std::string_view operation, const std::source_location& where) {
    if (status != 0) {
        throw CC::checkStatus(status, operation, where);
    }
}

// Prints and throws a case the toolkit chose itself.
[[noreturn]] inline void fail(CC::CCError error, std::string_view operation, const std::source_location& where) {
    CC::printDiagnostic(error, operation, where);
    throw error;
}

// Releases a library object (cryptor, key) exactly once when the operation
// leaves, by return or by throw; an empty reference is not released.
template <typename Ref, typename Result>
struct Released {
    Result (*release)(Ref);
    Ref ref;
    explicit Released(Result (*releaseFunction)(Ref), Ref object = nullptr) : release(releaseFunction), ref(object) {}
    ~Released() {
        if (ref != nullptr) {
            release(ref);
        }
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
};

} // namespace crypto_detail
