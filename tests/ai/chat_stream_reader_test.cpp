#include "ai/chat_stream_reader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <random>

// Events read in failure messages as text.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

QString describe(const ChatStreamReader::Event& event) {
    switch (event.kind) {
    case ChatStreamReader::Event::Kind::piece: return "piece:" + event.text;
    case ChatStreamReader::Event::Kind::sessionLine: return "session:" + event.text;
    case ChatStreamReader::Event::Kind::errorLine: return "error:" + event.text;
    }
    return {};
}

// Everything a reply read in these arrivals gives, the end last.
QStringList readAll(const QList<QByteArray>& arrivals) {
    ChatStreamReader reader;
    QStringList seen;
    for (const QByteArray& bytes : arrivals) {
        const ChatStreamReader::Arrival arrival = reader.read(bytes);
        for (const auto& event : arrival.events) seen << describe(event);
        if (arrival.errorReply) return seen << "errorReply:" + *arrival.errorReply;
        if (arrival.failure) return seen << "failure";
    }
    const ChatStreamReader::Arrival end = reader.finish();
    for (const auto& event : end.events) seen << "rest:" + event.text;
    if (end.errorReply) seen << "errorReply:" + *end.errorReply;
    return seen;
}

// The reply cut at the given offsets.
QList<QByteArray> cutAt(const QByteArray& reply, const QList<qsizetype>& cuts) {
    QList<QByteArray> arrivals;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        arrivals << reply.mid(from, cut - from);
        from = cut;
    }
    return arrivals << reply.mid(from);
}

// Reads the reply whole, byte by byte, cut once at every offset, and cut at
// every boundary of its writes at once; each read must give `whole`.
void expectEveryCutReads(const QList<QByteArray>& writes, const QStringList& whole) {
    const QByteArray reply = writes.join();
    SCOPED_TRACE(reply.toStdString());
    ASSERT_EQ(readAll({reply}), whole) << "read whole";
    QList<qsizetype> boundaries;
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < writes.size(); ++i) boundaries << (at += writes[i].size());
    EXPECT_EQ(readAll(cutAt(reply, boundaries)), whole) << "one arrival per write";
    for (qsizetype cut = 1; cut < reply.size(); ++cut) {
        ASSERT_EQ(readAll(cutAt(reply, {cut})), whole) << "cut at " << cut;
    }
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < reply.size(); ++i) everyByte << i;
    EXPECT_EQ(readAll(cutAt(reply, everyByte)), whole) << "byte by byte";
}

}  // namespace

// However the network cuts the reply, it reads the same. Each reply is given
// as the server wrote it, one element per write.
TEST(ChatStreamReaderTest, AnyCutOfTheReplyReadsTheSame) {
    const QString fffd(QChar(0xFFFD));
    const QString feff(QChar(0xFEFF));
    struct Case {
        const char* name;
        QList<QByteArray> writes;
        QStringList whole;
    };
    const Case cases[] = {
        {"control lines, pieces and characters of every width",
         {QString("session_id:42\r\nerror:quota\ndata:你好，data:{\"a\":1}data:世界😀").toUtf8()},
         {"session:session_id:42\r", "error:error:quota", "piece:", "piece:你好，", "piece:{\"a\":1}",
          "rest:世界😀"}},
        {"a control prefix inside answer text", {QString("data:x session_id:1\ndata:y").toUtf8()},
         {"piece:", "piece:x session_id:1\n", "rest:y"}},
        {"a piece that starts like a control line is answer text",
         {"data:Hello", "data:session_id:99", "data: world", "data:!\n"},
         {"piece:", "piece:Hello", "piece:session_id:99", "piece: world", "rest:!\n"}},
        {"a piece that starts like an error line is answer text", {"data:a", "data:error:b", "data:c\n", "data:"},
         {"piece:", "piece:a", "piece:error:b", "piece:c\n"}},
        {"control lines follow each other; answer text follows them",
         {"error:quota\n", "session_id:7\r\n", "data:a", "data:b"},
         {"error:error:quota", "session:session_id:7\r", "piece:", "piece:a", "rest:b"}},
        {"a control line never ended is the rest", {"error:no line feed"}, {"rest:error:no line feed"}},
        {"an error reply", {R"({"isSucceed":false,"message":"该账号已在其他设备登录!","result":null})"},
         {"errorReply:该账号已在其他设备登录!"}},
        {"an error reply with braces in its strings and space after it",
         {R"({"isSucceed":false,"message":"}{\"","local":1})", "  \r\n", " "}, {"errorReply:}{\""}},
        {"an error object followed by answer text is answer text",
         {R"({"isSucceed":false,"message":"m"})", "data:after"},
         {R"(piece:{"isSucceed":false,"message":"m"})", "rest:after"}},
        {"an error object followed by space and text is answer text",
         {R"({"isSucceed":false,"message":"m"})", " \n", "x"}, {R"(rest:{"isSucceed":false,"message":"m"} )" "\nx"}},
        {"a succeeding object is answer text", {R"({"isSucceed":true,"message":"ok"})", "data:after"},
         {R"(piece:{"isSucceed":true,"message":"ok"})", "rest:after"}},
        {"an object after a marker is answer text", {"data:", R"({"isSucceed":false,"message":"m"})"},
         {"piece:", R"(rest:{"isSucceed":false,"message":"m"})"}},
        {"an object after a control line is answer text", {"session_id:1\n", R"({"isSucceed":false,"message":"m"})"},
         {"session:session_id:1", R"(rest:{"isSucceed":false,"message":"m"})"}},
        {"an object never closed is the rest", {R"({"isSucceed":false,)", R"("message":"m")"},
         {R"(rest:{"isSucceed":false,"message":"m")"}},
        {"a malformed lead byte apart from the next character", {"data:\xE4", "A", "data:b"},
         {"piece:", "piece:" + fffd + "A", "rest:b"}},
        {"a lead byte cut off by another lead byte", {"data:\xE4\xB8", "\xE4\xB8\xAD", "data:"},
         {"piece:", "piece:" + fffd + fffd + "中"}},
        {"stray continuation bytes and an unfinished character at the end", {"data:\x80\xBF", "x\xF0\x9F", "\x98"},
         {"piece:", "rest:" + fffd + fffd + "x"}},
        {"a four-byte character in single bytes", {"data:\xF0", "\x9F", "\x98", "\x80", "data:"},
         {"piece:", "piece:😀"}},
        {"U+FEFF in the answer, and a byte-order mark at the reply's start",
         {"\xEF\xBB\xBF" "data:a", "\xEF\xBB\xBF" "b", "data:\xEF\xBB\xBF"},
         {"piece:", "piece:a" + feff + "b", "rest:" + feff}},
        {"a byte-order mark before an error reply", {"\xEF\xBB\xBF", R"({"isSucceed":false,"message":"m"})"},
         {"errorReply:m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEveryCutReads(c.writes, c.whole);
    }
}

// Random replies built from the pieces that matter (markers, control
// prefixes, braces, quotes, line feeds, bytes of every UTF-8 width and bytes
// that are never UTF-8), cut at random places, read as they read whole.
TEST(ChatStreamReaderTest, RandomRepliesReadTheSameHoweverCut) {
    const QList<QByteArray> parts = {"data:", "session_id:", "error:", "\n", "\r\n", " ", "{", "}", "\"", "\\",
                                     "[", "]", "isSucceed", ":false", R"("message":"m")", "x", "9", "\xE4",
                                     "\xB8", "\xAD", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xFF", "dat", "a:"};
    std::mt19937 random(45);
    for (int round = 0; round < 3000; ++round) {
        QByteArray reply;
        const int length = std::uniform_int_distribution<int>(0, 14)(random);
        for (int i = 0; i < length; ++i) {
            reply += parts[std::uniform_int_distribution<qsizetype>(0, parts.size() - 1)(random)];
        }
        QList<qsizetype> cuts;
        for (qsizetype i = 1; i < reply.size(); ++i) {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0) cuts << i;
        }
        ASSERT_EQ(readAll(cutAt(reply, cuts)), readAll({reply})) << reply.toHex().toStdString();
    }
}

// Replies of marked pieces made of characters of every UTF-8 width and
// U+FEFF, cut at random (an arrival may start with U+FEFF or in the middle
// of a character), read as exactly the pieces they were made of: U+FEFF is
// text wherever it stands. Only a byte-order mark at the reply's very start
// is not.
TEST(ChatStreamReaderTest, EveryCharacterOfThePiecesReadsAsWrittenHoweverCut) {
    const char* seedText = std::getenv("TOLKARO_TEST_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::cout << "seed " << seed << " (replay with TOLKARO_TEST_SEED=" << seed << ")" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with TOLKARO_TEST_SEED)");
    std::mt19937 random(seed);
    const QStringList characters = {"a", " ", "\n", QString(QChar(0xFEFF)), "é", "中", "😀"};
    for (int round = 0; round < 3000; ++round) {
        QByteArray reply = round % 8 == 0 ? "\xEF\xBB\xBF" : "";
        QStringList expected{"piece:"};
        const int pieces = 1 + int(random() % 4);
        for (int p = 0; p < pieces; ++p) {
            QString piece;
            for (int length = int(random() % 6); length > 0; --length) piece += characters[random() % characters.size()];
            reply += "data:" + piece.toUtf8();
            expected << (p + 1 < pieces ? "piece:" : "rest:") + piece;
        }
        if (expected.last() == "rest:") expected.removeLast(); // nothing after the last marker
        QList<qsizetype> cuts;
        for (qsizetype i = 1; i < reply.size(); ++i) {
            if (random() % 3 == 0) cuts << i;
        }
        ASSERT_EQ(readAll(cutAt(reply, cuts)).join(" | ").toStdString(), expected.join(" | ").toStdString())
            << "round " << round << ": " << reply.toHex().toStdString();
    }
}

// The reader's work per byte received stays bounded whatever the reply
// holds back and however small its arrivals: no part of the reply is looked
// at again at every arrival.
TEST(ChatStreamReaderTest, WorkGrowsInProportionToTheReply) {
    constexpr qsizetype length = 64 * 1024;
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray repeated;
    };
    const Case cases[] = {
        {"answer text without a marker", "data:", "a"},
        {"answer text at the reply's start", "", "a"},
        {"a control line without its line feed", "session_id:", "1"},
        {"an object never closed", R"({"message":")", "a"},
        {"an object followed by white space", R"({"isSucceed":false,"message":"m"})", " "},
        {"many short pieces", "", "data:ab"},
        {"many control lines", "", "error:e\n"},
        {"wide characters", "data:", "中"},
        {"a text that almost holds markers", "data:", "dat"},
    };
    for (const Case& c : cases) {
        for (const qsizetype arrival : {qsizetype(1), qsizetype(7), qsizetype(1024)}) {
            SCOPED_TRACE(std::string(c.name) + ", arrivals of " + std::to_string(arrival));
            QByteArray reply = c.head;
            while (reply.size() < length) reply += c.repeated;
            ChatStreamReader reader;
            for (qsizetype sent = 0; sent < reply.size(); sent += arrival) {
                ASSERT_FALSE(reader.read(reply.mid(sent, arrival)).failure.has_value());
            }
            reader.finish();
            EXPECT_LE(reader.work(), 24 * reply.size());
        }
    }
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
        EXPECT_TRUE(reader.finish().events.empty());
    }
}
