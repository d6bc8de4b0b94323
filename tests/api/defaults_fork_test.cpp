#include "defaults_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A child made by fork() while the store's thread runs in the parent (a
// death test's child, as other programs' tests make): the child reads through
// a connection of its own and ends cleanly, the leak checker's run at its exit
// included, and the parent's store goes on as before.
TEST_F(DefaultsFixture, AForkedChildReadsTheStoreAndEndsLeavingTheParentsAsItWas) {
    const Defaults::Key<int> count{QStringLiteral("count"), 0};
    defaults().set(count, 1);
    // A new store whose thread runs, with `count` not read yet: the child's
    // read goes to the database.
    reopen().get(Defaults::Key<int>{QStringLiteral("other"), 0});
    EXPECT_EXIT(
        {
            const int seen = defaults().get(count);
            std::exit(seen == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(defaults().get(count), 1);
    defaults().set(count, 2);
    EXPECT_EQ(storedValue(QStringLiteral("count")), 2);
}
