#pragma once

#include "platform/cryptolib/crypto_library.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace platform::cryptolib {

// Test backend: answers lookups from another library (normally the system
// one), counts every lookup by name, can leave names out and can put a
// function of the test's own in place of a name (to script statuses or
// watch the calls).
class TestCryptoLibrary final : public CryptoLibrary {
public:
    explicit TestCryptoLibrary(CryptoLibrary* inner) : m_inner(inner) {}

    void* lookup(const char* name) override;

    void leaveOut(const std::string& name);
    template <typename F>
    void replace(const std::string& name, F* function) {
        std::lock_guard guard(m_lock);
        m_replacements[name] = reinterpret_cast<void*>(function);
    }

    int lookups(const std::string& name) const;
    int totalLookups() const;

private:
    CryptoLibrary* m_inner;
    mutable std::mutex m_lock;
    std::set<std::string> m_missing;
    std::map<std::string, void*> m_replacements;
    std::map<std::string, int> m_counts;
};

} // namespace platform::cryptolib
