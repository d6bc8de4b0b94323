#include "ai/chat_stream_reader.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QString describe(const ChatStreamReader::Event& event) {
    switch (event.kind) {
    case ChatStreamReader::Event::Kind::piece: return "piece:" + event.text;
    case ChatStreamReader::Event::Kind::sessionLine: return "session:" + event.text;
    case ChatStreamReader::Event::Kind::errorLine: return "error:" + event.text;
    }
    return {};
}

// Everything a reply read in these arrivals gives, the rest at the end last.
QStringList readAll(const QList<QByteArray>& arrivals) {
    ChatStreamReader reader;
    QStringList seen;
    for (const QByteArray& bytes : arrivals) {
        const ChatStreamReader::Arrival arrival = reader.read(bytes);
        for (const auto& event : arrival.events) seen << describe(event);
        if (arrival.errorReply) return seen << "errorReply:" + *arrival.errorReply;
        if (arrival.failure) return seen << "failure";
    }
    const QString rest = reader.takeRest();
    if (!rest.isEmpty()) seen << "rest:" + rest;
    return seen;
}

}  // namespace

// However the reply is cut into arrivals, it reads the same.
TEST(ChatStreamReaderTest, AnyCutOfTheReplyReadsTheSame) {
    const QList<QByteArray> replies = {
        QString("session_id:42\r\nerror:quota\ndata:你好，data:{\"a\":1}data:世界😀").toUtf8(),
        QString("data:x session_id:1\ndata:y").toUtf8(),
        R"({"isSucceed":false,"message":"该账号已在其他设备登录!","result":null})",
        R"({"isSucceed":false,"message":"}{\"","local":1}  )",
        R"({"isSucceed":true,"message":"ok"}data:after)",
        "error:no line feed",
    };
    for (const QByteArray& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        const QStringList whole = readAll({reply});
        for (qsizetype cut = 1; cut < reply.size(); ++cut) {
            ASSERT_EQ(readAll({reply.left(cut), reply.mid(cut)}), whole) << "cut at " << cut;
        }
        QList<QByteArray> bytes;
        for (char c : reply) bytes << QByteArray(1, c);
        EXPECT_EQ(readAll(bytes), whole) << "byte by byte";
    }
    EXPECT_EQ(readAll({replies[0]}),
              (QStringList{"session:session_id:42\r", "error:error:quota", "piece:", "piece:你好，", "piece:{\"a\":1}",
                           "rest:世界😀"}));
    EXPECT_EQ(readAll({replies[2]}), QStringList{"errorReply:该账号已在其他设备登录!"});
    EXPECT_EQ(readAll({replies[3]}), QStringList{"errorReply:}{\""});
    EXPECT_EQ(readAll({replies[4]}), (QStringList{R"(piece:{"isSucceed":true,"message":"ok"})", "rest:after"}));
}

// Held text and the whole reply are bounded, also when the reply comes in
// many small pieces that each look harmless.
TEST(ChatStreamReaderTest, HeldTextAndTheWholeReplyAreBounded) {
    struct Case {
        const char* name;
        QByteArray piece;
        qsizetype total;
        bool fails;
    };
    const QByteArray marked = "data:" + QByteArray(1019, 'a');
    const Case cases[] = {
        {"a megabyte held without a marker", QByteArray(1024, 'a'), ChatStreamReader::maxPendingBytes + 1024, true},
        {"a long control line", "session_id:" + QByteArray(1013, '1'), ChatStreamReader::maxPendingBytes + 1024, true},
        {"a long object", "{\"k\":\"" + QByteArray(1018, 'a'), ChatStreamReader::maxPendingBytes + 1024, true},
        {"short pieces up to the limit", marked, ChatStreamReader::maxReplyBytes, false},
        {"short pieces past the limit", marked, ChatStreamReader::maxReplyBytes + 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatStreamReader reader;
        bool failed = false;
        qsizetype sent = 0;
        while (sent < c.total && !failed) {
            const QByteArray bytes = c.piece.left(c.total - sent);
            failed = reader.read(bytes).failure.has_value();
            sent += bytes.size();
        }
        EXPECT_EQ(failed, c.fails);
        if (failed) {
            EXPECT_EQ(reader.pendingUtf8Bytes(), 0);
        }
    }
}

// The text held before a marker is limited however the network cuts it: when
// the oversized text's last part and the next marker come in one read, the
// piece is refused all the same.
TEST(ChatStreamReaderTest, AnOversizedPieceEndingInTheSameReadAsItsMarkerFails) {
    const QByteArray big(ChatStreamReader::maxPendingBytes + 10, 'a');
    for (const qsizetype firstRead : {qsizetype(5), qsizetype(512 * 1024), big.size() + 5}) {
        SCOPED_TRACE(firstRead);
        const QByteArray reply = "data:" + big + "data:after";
        ChatStreamReader reader;
        const auto first = reader.read(reply.left(firstRead));
        const auto second = first.failure ? first : reader.read(reply.mid(firstRead));
        EXPECT_TRUE(second.failure.has_value());
        for (const auto& event : second.events) EXPECT_LE(event.text.size(), 16) << "no oversized piece";
        EXPECT_EQ(reader.takeRest(), QString());
    }
}
