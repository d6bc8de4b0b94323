/*
 * Checks the text that the print helpers write to standard output by pointing the descriptor at a
 * temporary file while they run. The first test splits a line into a bracketed local time, which
 * is compared with the clock, and the rest, which must match exactly. The second switches debug
 * logging and checks which helpers still print.
 */
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTime>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "common/log_levels.h"
#include "common/print_log.h"

namespace {

// Runs the body with standard output sent to a temporary file and gives back
// what was written.
template <typename Body>
QString capturedStdout(Body body) {
    // A fresh file for each call, removed when the object is destroyed, so no output carries over
    // from one case to the next.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    // Text buffered earlier must leave while the descriptor still points to the real output;
    // otherwise it would land in the capture.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    body();
    // Flushed before the descriptor is restored, or text still in the buffer would go to the real
    // output and be lacking in the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The writes moved the file position to the end, so reading has to start over from the
    // beginning.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

}  // namespace

TEST(PrintLog, LinesStartWithTheBracketedLocalTime) {
    struct Case {
        const char* name;
        std::function<void()> print;
        QString expectedAfterTime;
    };
    const nlohmann::json params = {{"lang", "zh"}};
    // The items are joined by a space and closed by a newline unless other strings are given. The
    // space after the time stays even without items, and a label that ends in a space, like the
    // url one, is followed by two.
    const Case cases[] = {
        {"text and number", [] { printLog({"a", 5}); }, QStringLiteral(" a 5\n")},
        {"no items", [] { printLog(); }, QStringLiteral(" \n")},
        {"url marker", [] { printLog({"🚀 url: ", QUrl("https://h.example/api")}); },
         QStringLiteral(" 🚀 url:  https://h.example/api\n")},
        {"separator and terminator", [] { printLog({"x", true, 2.5}, "|", "<"); },
         QStringLiteral(" x|true|2.5<")},
        {"json compact", [&] { printLog({"📦 params: ", params}); },
         QStringLiteral(" 📦 params:  {\"lang\":\"zh\"}\n")},
        {"qint64 and bytes", [] { printLog({qint64(-7), QByteArray("raw")}); },
         QStringLiteral(" -7 raw\n")},
    };
    const QRegularExpression prefix(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\]"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTime before = QTime::currentTime();
        const QString output = capturedStdout(c.print);
        const QRegularExpressionMatch match = prefix.match(output);
        ASSERT_TRUE(match.hasMatch()) << output.toStdString();
        const QTime printed = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz"));
        ASSERT_TRUE(printed.isValid());
        EXPECT_LE(std::abs(before.msecsTo(printed)), 2000);
        // The pattern is anchored at the start, so the match length is also where the remaining
        // text begins.
        EXPECT_EQ(output.mid(match.capturedLength()), c.expectedAfterTime);
    }
}

TEST(PrintLog, DetailedLinesOnlyAtTheDebugLevelWarningsAlways) {
    struct Case {
        const char* name;
        bool debug;
        std::function<void()> print;
        QString expectedAfterTime;
    };
    const Case cases[] = {
        {"detail, default level", false, [] { printLog({"body"}); }, QString()},
        {"detail, debug level", true, [] { printLog({"body"}); }, QStringLiteral(" body\n")},
        {"request line, default level", false, [] { printInfo({"GET /api/x 200 3 ms"}); },
         QStringLiteral(" GET /api/x 200 3 ms\n")},
        {"warning, default level", false, [] { printWarning({"GET /api/x 500", "boom"}); },
         QStringLiteral(" warning: GET /api/x 500 boom\n")},
    };
    // The level is shared state, so it is put back after the loop. The loop uses EXPECT only, so a
    // failed check does not return before that happens.
    const bool before = debugLogging();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDebugLogging(c.debug);
        const QString output = capturedStdout(c.print);
        // An empty expectation means no output at all, not even the time.
        if (c.expectedAfterTime.isEmpty()) {
            EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        } else {
            EXPECT_EQ(output.mid(output.indexOf(QLatin1Char(']')) + 1), c.expectedAfterTime);
        }
    }
    setDebugLogging(before);
}
