#include <QObject>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/string_identifiers.h"

TEST(StringIdentifiers, UuidsAreFreshLowerCaseHex) {
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    const QString first = uuidString();
    const QString second = uuidString();
    EXPECT_TRUE(hex32.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(hex32.match(second).hasMatch());
    EXPECT_NE(first, second);
}

TEST(StringIdentifiers, RandomText) {
    const struct {
        qsizetype length;
        const char* base;
        qsizetype expectedLength;
    } cases[] = {{0, "abc", 0}, {-3, "abc", 0}, {6, "0123456789", 6}, {4, "", 0}, {3, "😀", 3}};
    for (const auto& c : cases) {
        const QString base = QString::fromUtf8(c.base);
        const QString text = random(c.length, base);
        EXPECT_EQ(text.size(), c.expectedLength * (base == QString::fromUtf8("😀") ? 2 : 1));
        for (const QChar ch : text) {
            EXPECT_TRUE(base.contains(ch));
        }
    }
    const QString code = randomNum(6);
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(code).hasMatch()) << code.toStdString();
}

TEST(StringIdentifiers, ClassLookup) {
    qRegisterMetaType<QTimer*>();
    EXPECT_EQ(toClass("QTimer"), &QTimer::staticMetaObject);
    EXPECT_EQ(toClass("NoSuchClass"), nullptr);
    EXPECT_EQ(toClass(""), nullptr);
}
