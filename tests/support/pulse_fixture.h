/*
 * Keeps the test sound server's defaults fixed around each test and reads them back, all by
 * running pactl and parsing its text. Both hooks ask whether the server is configured, because
 * googletest still calls TearDown after a skip in SetUp.
 */
#pragma once

#include "support/audio_test_support.h"

#include <QStringList>
#include <gtest/gtest.h>

// Tests on the test sound server: skipped without it, and every test leaves
// the server's defaults as scripts/test-services set them.
class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::testSoundServerConfigured()) GTEST_SKIP() << "no test sound server (scripts/test-services)";
        restoreServer();
    }
    void TearDown() override {
        if (testsupport::testSoundServerConfigured()) restoreServer();
    }

    static void restoreServer() {
        const auto modules = testsupport::pactl({"list", "short", "modules"}).split('\n');
        // The short listing is tab-separated with the module's index first, which is what
        // unload-module is given.
        for (const auto& line : modules)
            if (line.contains("module-combine-sink")) testsupport::pactl({"unload-module", line.section('\t', 0, 0)});
        testsupport::pactl({"set-default-sink", "test_speakers"});
        testsupport::pactl({"set-default-source", "test_microphone"});
    }

    static QString defaultSink() { return field("Default Sink: "); }
    static QString defaultSource() { return field("Default Source: "); }

private:
    // The trimmed rest of the first line that starts with `prefix`; an empty string when no line
    // does.
    static QString field(const QString& prefix) {
        for (const auto& line : testsupport::pactl({"info"}).split('\n'))
            if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
        return {};
    }
};
