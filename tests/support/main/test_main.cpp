#include "support/temporary_home.h"

#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for the whole test executable: widgets, timers, sockets
// and the main queue all need a running Qt application object. Everything
// runs in a private home, never the user's.
int main(int argc, char** argv) {
    const TemporaryHome home;
    // Tests read the detailed diagnostic lines (what is printed, what is
    // masked): print them all unless a run asks otherwise. Tests of the
    // default level switch it off themselves.
    if (!qEnvironmentVariableIsSet("TOLKARO_DEBUG")) qputenv("TOLKARO_DEBUG", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
