#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/string_paths.h"

TEST(StringPaths, PathOperations) {
    const struct {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutLast;
        const char* withoutExtension;
    } cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
        {"/tmp/scratch", "scratch", "", "/tmp", "/tmp/scratch"},
        {"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock"},
        {"/tmp/", "tmp", "", "/", "/tmp"},
        {"scratch.bundle/", "scratch.bundle", "bundle", "", "scratch"},
        {"scratch..tiff", "scratch..tiff", "tiff", "", "scratch."},
        {"/dir.d/.hidden", ".hidden", "", "/dir.d", "/dir.d/.hidden"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(pathExtension(c.path), c.extension);
        EXPECT_EQ(deletingLastPathComponent(c.path), c.withoutLast);
        EXPECT_EQ(deletingPathExtension(c.path), c.withoutExtension);
    }

    const struct {
        const char* path;
        const char* addition;
        const char* component;
        const char* extension;
    } appends[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff", "/tmp.scratch.tiff"},
        {"/tmp/", "scratch", "/tmp/scratch", "/tmp.scratch"},
        {"/", "scratch", "/scratch", "/"},
        {"", "scratch", "scratch", ""},
        {"a", "/b/", "a/b", "a./b/"},
    };
    for (const auto& a : appends) {
        SCOPED_TRACE(std::string(a.path) + " + " + a.addition);
        EXPECT_EQ(appendingPathComponent(a.path, a.addition), a.component);
        const QString extended = appendingPathExtension(a.path, a.addition);
        EXPECT_EQ(extended, QString(a.addition).contains('/') ? QString(a.path) : QString(a.extension));
    }
    EXPECT_EQ(pathComponents("/a//b/"), QStringList({"", "a", "", "b", ""}));
}

TEST(StringPaths, FilesAndResources) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("five.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(fileSize(path), 5u);
    EXPECT_EQ(fileSize(dir.filePath("missing")), 0u);
    EXPECT_EQ(fileSize(""), 0u);

    EXPECT_EQ(resourcePath("no-such-resource.json"), std::nullopt);
    EXPECT_EQ(resourceContentData("no-such-resource.json"), std::nullopt);
    EXPECT_EQ(resourceContentString(""), std::nullopt);
    EXPECT_FALSE(documentPath().isEmpty());
}
