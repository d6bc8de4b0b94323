#include "platform/cryptolib/test_crypto_library.h"

namespace platform::cryptolib {

void* TestCryptoLibrary::lookup(const char* name) {
    std::lock_guard guard(m_lock);
    const std::string key = name ? name : "";
    ++m_counts[key];
    if (m_missing.count(key)) {
        return nullptr;
    }
    if (auto found = m_replacements.find(key); found != m_replacements.end()) {
        return found->second;
    }
    return m_inner ? m_inner->lookup(name) : nullptr;
}

void TestCryptoLibrary::leaveOut(const std::string& name) {
    std::lock_guard guard(m_lock);
    m_missing.insert(name);
}

int TestCryptoLibrary::lookups(const std::string& name) const {
    std::lock_guard guard(m_lock);
    auto found = m_counts.find(name);
    return found == m_counts.end() ? 0 : found->second;
}

int TestCryptoLibrary::totalLookups() const {
    std::lock_guard guard(m_lock);
    int total = 0;
    for (const auto& [name, count] : m_counts) {
        total += count;
    }
    return total;
}

} // namespace platform::cryptolib
