#include "platform/appkit/memory_return.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// One notch of a mouse wheel down over the middle of `window`, as Qt hands it on.
void turnWheel(QWidget& window) {
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
}

// Shows `window`, counts each give-back in `gaveBack` and waits for the
// first rest after the start.
bool showAndRest(QWidget& window, std::chrono::milliseconds after, int& gaveBack) {
    window.resize(200, 100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    ui::giveMemoryBackWhenIdle(after, [&gaveBack] { ++gaveBack; });
    return QTest::qWaitFor([&] { return gaveBack == 1; }, 10000);
}

// Freed memory goes back once per rest of the keyboard and mouse: at the
// first rest after the start, again only after the user has done something,
// and never over and over while the program is left alone (an idle program
// that woke to trim would cost processor time for nothing).
TEST(MemoryReturn, GivesBackOncePerRestAfterInput) {
    using namespace std::chrono_literals;
    const auto after = 200ms;
    QWidget window;
    int gaveBack = 0;
    ASSERT_TRUE(showAndRest(window, after, gaveBack));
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
        {"wheel", turnWheel},
        {"double click", [](QWidget& w) { QTest::mouseDClick(&w, Qt::LeftButton); }},
        {"pointer moved", [](QWidget& w) { QTest::mouseMove(&w, QPoint(w.width() / 3, w.height() / 3)); }},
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

// A user reading down a long list turns the wheel and touches nothing else:
// that is work, and the memory is not given back in the middle of it (a give
// back holds the allocator), only once the wheel has stopped for the rest's
// length.
TEST(MemoryReturn, WheelingPutsTheRestOff) {
    using namespace std::chrono_literals;
    const auto after = 300ms;
    QWidget window;
    int gaveBack = 0;
    ASSERT_TRUE(showAndRest(window, after, gaveBack));

    // A click starts the countdown; then notches 50 ms apart for four rests'
    // length. A loaded machine may leave a gap of a whole rest between two of
    // them; the spin then says nothing.
    QTest::mouseClick(&window, Qt::LeftButton);
    turnWheel(window);
    QElapsedTimer spin, sinceLast;
    spin.start();
    sinceLast.start();
    qint64 longestGap = 0;
    while (spin.elapsed() < 4 * after.count()) {
        QTest::qWait(50);
        longestGap = std::max(longestGap, sinceLast.restart());
        turnWheel(window);
    }
    const int duringSpin = gaveBack;
    if (longestGap < after.count())
        EXPECT_EQ(duringSpin, 1) << "memory was given back while the wheel turned";
    else
        std::printf("the wheel's spin had a gap of %lld ms: not judged\n", static_cast<long long>(longestGap));
    // Once the wheel stops, the rest comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gaveBack == duringSpin + 1; }, 10000));
    ui::giveMemoryBackWhenIdle(0ms);
}

// Memory freed while nobody touches the program (a recogniser's engines let
// go after a spell unused) goes back then, without waiting for input and a
// rest that may not come; freed while the user is at work, it waits for the
// rest, as everything else does.
TEST(MemoryReturn, MemoryFreedAtRestGoesBackThenAndWaitsForTheRestOtherwise) {
    using namespace std::chrono_literals;
    const auto after = 300ms;
    QWidget window;
    int gaveBack = 0;
    ASSERT_TRUE(showAndRest(window, after, gaveBack));
    std::thread freer([] { ui::memoryFreedAtRest(); });
    freer.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gaveBack == 2; }, 10000));

    QTest::mouseClick(&window, Qt::LeftButton);
    ui::memoryFreedAtRest();
    QCoreApplication::processEvents();
    EXPECT_EQ(gaveBack, 2) << "given back while the user was at work";
    EXPECT_TRUE(QTest::qWaitFor([&] { return gaveBack == 3; }, 10000));
    QTest::qWait(int(2 * after.count()));
    EXPECT_EQ(gaveBack, 3);
    ui::giveMemoryBackWhenIdle(0ms);
}

// The program's own give-back, on the C library's allocator: a heap left full
// of holes (most of 96 MiB freed, none of it at the top) is given back at the
// first rest; what is freed later while the user still rests (a recogniser's
// engines let go) goes back when that is said, though the program is no more
// resident than after the first give-back.
TEST(MemoryReturn, AHeapFullOfHolesGoesBackAtTheRestAndWhatIsFreedLaterToo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
    using namespace std::chrono_literals;
    const auto resident = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly)) return -1LL;
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    };
    // `mib` MiB of 3,000-byte blocks, each written.
    const auto allocate = [](int mib) {
        std::vector<char*> blocks;
        for (int i = 0; i < (mib << 20) / 3000; ++i) {
            blocks.push_back(static_cast<char*>(std::malloc(3000)));
            std::memset(blocks.back(), 1, 3000);
        }
        return blocks;
    };
    // Seven of every eight freed: the eighth keeps every page-sized hole
    // from the top of its heap.
    const auto freeMost = [](std::vector<char*>& blocks) {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (i % 8 != 7) std::free(std::exchange(blocks[i], nullptr));
    };
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<char*> first = allocate(96), later = allocate(64);
    freeMost(first);
    long long held = resident();
    ui::giveMemoryBackWhenIdle(200ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held - resident() >= 48LL << 20; }, 10000))
        << "resident " << held / 1048576 << " MiB before the rest, " << resident() / 1048576 << " MiB after";

    // Still at rest: no input comes.
    QTest::qWait(500);
    freeMost(later);
    held = resident();
    ui::memoryFreedAtRest();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held - resident() >= 32LL << 20; }, 10000))
        << "resident " << held / 1048576 << " MiB when freed, " << resident() / 1048576 << " MiB after";
    for (char* block : first) std::free(block);
    for (char* block : later) std::free(block);
    ui::giveMemoryBackWhenIdle(0ms);
#endif
}

}  // namespace
