#pragma once

#include "crypto/cc.h"
#include "platform/cryptolib/crypto_library.h"
#include "platform/cryptolib/entry_points.h"
#include "platform/cryptolib/test_crypto_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Runs a call and gives back the CC::CCError it throws (nullopt if none).
template <typename F>
std::optional<CC::CCError> thrownBy(F&& call) {
    try {
        call();
    } catch (CC::CCError error) {
        return error;
    }
    return std::nullopt;
}

// Binds the toolkit to a fresh test library over the system one for the test,
// and back to the system library afterwards.
class TestLibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        library = std::make_unique<platform::cryptolib::TestCryptoLibrary>(platform::cryptolib::openSystemLibrary());
        CC::useLibraryForTesting(library.get());
    }
    void TearDown() override {
        CC::useLibraryForTesting(nullptr);
        CC::diagnosticLevel = 1;
        // The binding keeps a pointer to it; bindings are retired, not freed.
        retired().push_back(std::move(library));
    }
    static std::vector<std::unique_ptr<platform::cryptolib::TestCryptoLibrary>>& retired() {
        static std::vector<std::unique_ptr<platform::cryptolib::TestCryptoLibrary>> all;
        return all;
    }
    std::unique_ptr<platform::cryptolib::TestCryptoLibrary> library;
};
