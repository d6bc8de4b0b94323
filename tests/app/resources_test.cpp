#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// The resource bundle must reach every executable that links it.
TEST(Resources, BundleIsLinked) {
    EXPECT_TRUE(QDir(":/").exists());
    EXPECT_TRUE(QFile::exists(":/Voice.json"));
}
