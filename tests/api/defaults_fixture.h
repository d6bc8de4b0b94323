#pragma once

#include "api/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A store over a fresh document in a temporary folder and an in-memory
// keychain, installed as Defaults::shared() for the test.
class DefaultsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("prefs/preferences.json"));
        reopen();
    }
    void TearDown() override { Defaults::setShared(nullptr); }

    // A new store over the same document, as after a restart.
    Defaults& reopen() {
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        return Defaults::shared();
    }
    Defaults& defaults() { return Defaults::shared(); }

    QByteArray documentBytes() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeDocument(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir dir;
    QString path;
    platform::MemoryKeychain keychain;
};
