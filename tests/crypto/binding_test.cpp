#include "crypto_test_support.h"

#include <array>
#include <thread>


TEST(CCErrorTest, StatusesMapToCasesAndBack) {
    struct Row {
        std::int32_t status;
        CC::CCError error;
        const char* name;
    };
    const std::array<Row, 12> rows = {{
        {-4300, CC::CCError::paramError, "paramError"},
        {-4301, CC::CCError::bufferTooSmall, "bufferTooSmall"},
        {-4302, CC::CCError::memoryFailure, "memoryFailure"},
        {-4303, CC::CCError::alignmentError, "alignmentError"},
        {-4304, CC::CCError::decodeError, "decodeError"},
        {-4305, CC::CCError::unimplemented, "unimplemented"},
        {-4306, CC::CCError::overflow, "overflow"},
        {-4307, CC::CCError::rngFailure, "rngFailure"},
        {-4308, CC::CCError::unspecifiedError, "unspecifiedError"},
        {-4309, CC::CCError::callSequenceError, "callSequenceError"},
        {-4310, CC::CCError::keySizeError, "keySizeError"},
        {-4311, CC::CCError::invalidKey, "invalidKey"},
    }};
    for (const Row& row : rows) {
        ASSERT_EQ(CC::ccError(row.status), row.error) << row.status;
        EXPECT_EQ(CC::errorCode(row.error), row.status);
        EXPECT_STREQ(CC::caseName(row.error), row.name);
        // The exact line, and nothing at level 0.
        CC::diagnosticLevel = 1;
        testing::internal::CaptureStdout();
        const auto line = std::source_location::current();
        EXPECT_EQ(CC::checkStatus(row.status, "crc(_:mode:)", line), row.error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(line.file_name()) + ":" + std::to_string(line.line()) + ": [crc(_:mode:)] " +
                      "Tolkaro.CC.CCError: " + row.name + " (" + std::to_string(row.status) + ")\n");
        CC::diagnosticLevel = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(CC::checkStatus(row.status, "crc(_:mode:)"), row.error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    CC::diagnosticLevel = 1;
    for (std::int32_t outside : {0, 1, -4299, -4312, -25300}) {
        EXPECT_EQ(CC::ccError(outside), std::nullopt) << outside;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(CC::checkStatus(-4312, "op"), CC::CCError::unspecifiedError) << "no case: reported, not a crash";
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unspecifiedError (-4308)"), std::string::npos);
}

TEST_F(TestLibraryFixture, EachNameIsLookedUpOnceAndOnlyByItsFamily) {
    EXPECT_TRUE(CC::isDigestAvailable());
    EXPECT_TRUE(CC::isDigestAvailable());
    EXPECT_EQ(library->lookups("CCDigest"), 1);
    EXPECT_EQ(library->lookups("CCDigestGetOutputSize"), 1);
    EXPECT_EQ(library->totalLookups(), 2) << "a family's query looks up only its own names";

    EXPECT_TRUE(CC::isCryptorAvailable());
    EXPECT_EQ(library->totalLookups(), 7);
    CC::computeDigest("abc", CC::DigestAlgorithm::sha256);
    EXPECT_EQ(library->totalLookups(), 7) << "operations read the filled slots";

    CC::isAvailable();
    for (int i = 0; i < int(CC::EntryPoint::count); ++i) {
        const char* name = CC::entryPointName(CC::EntryPoint(i));
        const bool groupVariable = std::string(name).rfind("kCCDH", 0) == 0;
        if (!groupVariable) {
            EXPECT_LE(library->lookups(name), 1) << name;
        }
    }
}

TEST_F(TestLibraryFixture, MissingNamesMakeFamiliesUnavailableAndOperationsFail) {
    library->leaveOut("CCDigestGetOutputSize");
    library->leaveOut("CCCryptorGCM");
    EXPECT_FALSE(CC::isDigestAvailable());
    EXPECT_EQ(library->lookups("CCDigest"), 1) << "resolved in order, up to the first that is missing";
    EXPECT_FALSE(CC::GCM::isAvailable());
    EXPECT_TRUE(CC::isHMACAvailable());
    EXPECT_FALSE(CC::isAvailable());
    CC::diagnosticLevel = 0;
    EXPECT_EQ(thrownBy([] { CC::computeDigest("abc", CC::DigestAlgorithm::sha1); }), CC::CCError::unimplemented);
    EXPECT_EQ(thrownBy([] {
                  CC::cryptAuth(CC::OpMode::encrypt, CC::AuthBlockMode::gcm, CC::Algorithm::aes, "x", {},
                                QByteArray(16, 'k'), QByteArray(12, 'i'), 16);
              }),
              CC::CCError::unimplemented);
    EXPECT_EQ(library->lookups("CCCryptorGCM"), 1) << "a missing name is not retried";
}

TEST(CCBindingTest, TheSystemLibraryExportsTheBuiltFamilies) {
    EXPECT_TRUE(CC::isDigestAvailable());
    EXPECT_TRUE(CC::isRandomAvailable());
    EXPECT_TRUE(CC::isHMACAvailable());
    EXPECT_TRUE(CC::isCryptorAvailable());
    EXPECT_TRUE(CC::GCM::isAvailable());
    EXPECT_TRUE(CC::CCM::isAvailable());
}

TEST(CCBindingTest, ConcurrentFirstUseResolvesEachSlotOnce) {
    auto library = std::make_unique<platform::cryptolib::TestCryptoLibrary>(platform::cryptolib::openSystemLibrary());
    CC::useLibraryForTesting(library.get());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] { EXPECT_EQ(CC::computeDigest("abc", CC::DigestAlgorithm::md5).size(), 16); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(library->lookups("CCDigest"), 1);
    CC::useLibraryForTesting(nullptr);
    static std::vector<std::unique_ptr<platform::cryptolib::TestCryptoLibrary>> kept;
    kept.push_back(std::move(library));
}
