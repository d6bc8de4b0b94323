#pragma once

#include <memory>

namespace platform::cryptolib {

// A library whose functions (and a few data symbols) are found by name, the way
// a dynamic loader finds exported symbols. lookup() answers the address that
// the library exports under a name, or nullptr when it has none.
class CryptoLibrary {
public:
    virtual ~CryptoLibrary() = default;
    virtual void* lookup(const char* name) = 0;
};

// The process's library over OpenSSL 3, opened on first use and kept for the
// life of the process. nullptr when OpenSSL's providers cannot be loaded; every
// name then counts as missing.
CryptoLibrary* openSystemLibrary();

} // namespace platform::cryptolib
