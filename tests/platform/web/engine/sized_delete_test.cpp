#include <gtest/gtest.h>

// This program has the sanitize build's exception for the web engine's
// mismatched deletes (src/platform/web/sanitizer): a mismatch of our own is
// still reported.
#if defined(__SANITIZE_ADDRESS__)

namespace {

struct Part {
    long first = 0;
};

struct Whole : Part {
    long rest[10] = {};
};

}  // namespace

TEST(SizedDeleteDeathTest, AMismatchOfOursIsStillReported) {
    // Run in a fresh child: this process has the web engine's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Part* part = new Whole;
            delete part;  // no virtual destructor: deleted with the size of a Part
        },
        "new-delete-type-mismatch");
}

#endif
