#include "defaults_fixture.h"

#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

// A child made by fork() while the store's thread runs in the parent (a
// death test's child, as other programs' tests make): the child reads through
// a connection of its own and ends cleanly, the leak checker's run at its exit
// included, and the parent's store goes on as before.
// What the child leaves to the parent (its connection, the locks its thread
// waits on) stays open and allocated in the child either way: kept on purpose
// or dropped, the child's files, memory and exit are the same. Only whether a
// pointer still reaches it differs, which the leak checker alone sees: that
// part of this test fails under the sanitize preset only.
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

namespace {

// How a child ended, in words, for the failure message.
std::string howItEnded(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

// A forked child (a benchmark's measuring process, a death test) uses the
// store it inherited and one of its own, then lets the inherited one go or
// replaces it, and ends normally; the parent's store goes on working and
// sees what the child wrote.
TEST_F(DefaultsFixture, AForkedChildUsesAndEndsTheInheritedStoreAndTheParentGoesOn) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps the parent's threads on its books in a forked
    // child, and ends the child (exit status 66, "dup thread with used id")
    // as soon as the child starts a thread where one of them ran: the
    // child's own store cannot be made there.
    GTEST_SKIP() << "a forked child cannot start a thread under ThreadSanitizer";
#endif
    enum class Then { LetItGo, ReplaceIt };
    for (const Then then : {Then::LetItGo, Then::ReplaceIt}) {
        SCOPED_TRACE(then == Then::LetItGo ? "let go" : "replaced");
        defaults().setValue(QStringLiteral("parent"), QStringLiteral("before"));
        defaults().waitForWrites();
        const QString other = dir.filePath(QStringLiteral("child/preferences.sqlite"));

        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            int code = 0;
            if (Defaults::shared().string(QStringLiteral("parent")) != QStringLiteral("before"))
                code = 3;
            Defaults::shared().setValue(QStringLiteral("child"), QStringLiteral("written"));
            {
                // A store of the child's own, made and closed first: its
                // thread may take what is left of the parent's.
                platform::MemoryKeychain own;
                Defaults(other, own).setValue(QStringLiteral("own"), 1);
            }
            if (then == Then::LetItGo)
                Defaults::setShared(nullptr);
            else
                Defaults::setShared(std::make_unique<Defaults>(other, keychain));
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << howItEnded(status);

        EXPECT_EQ(storedValue(QStringLiteral("child")), "written");
        defaults().setValue(QStringLiteral("parent"), QStringLiteral("after"));
        EXPECT_EQ(storedValue(QStringLiteral("parent")), "after");
        EXPECT_EQ(reopen().string(QStringLiteral("parent")), QStringLiteral("after"));
    }
}
