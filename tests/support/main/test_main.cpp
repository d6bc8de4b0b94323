#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for the whole test executable: widgets, timers, sockets
// and the main queue all need a running Qt application object.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
