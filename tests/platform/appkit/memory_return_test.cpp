#include "platform/appkit/memory_return.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Freed memory goes back once per rest of the keyboard and mouse: at the
// first rest after the start, again only after the user has done something,
// and never over and over while the program is left alone (an idle program
// that woke to trim would cost processor time for nothing).
TEST(MemoryReturn, GivesBackOncePerRestAfterInput) {
    using namespace std::chrono_literals;
    const auto after = 200ms;
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int gaveBack = 0;
    ui::giveMemoryBackWhenIdle(after, [&] { ++gaveBack; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return gaveBack == 1; }, 10000));
    // Left alone for several rests' length: nothing more.
    QTest::qWait(int(4 * after.count()));
    EXPECT_EQ(gaveBack, 1);

    struct Input {
        const char* name;
        void (*send)(QWidget&);
    };
    const Input inputs[] = {
        {"click", [](QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton); }},
        {"key", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Left); }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const int before = gaveBack;
        input.send(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return gaveBack == before + 1; }, 10000));
        QTest::qWait(int(4 * after.count()));
        EXPECT_EQ(gaveBack, before + 1);
    }
    ui::giveMemoryBackWhenIdle(0ms);
}

}  // namespace
