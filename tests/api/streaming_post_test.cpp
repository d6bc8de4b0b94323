/*
 * Runs StreamingPost against a scripted FakeService and checks what its two callbacks report: one
 * takes arriving bytes, the other takes the end of the stream. The callbacks run away from the
 * main thread and write into a Recorder under its mutex, while the test body polls that Recorder
 * with waitUntil and then asserts on it. Where a reply is needed, it is scripted for /s before the
 * post starts. Several cases keep the event loop running after the end, so that a second end, late
 * bytes or a resent request would show up.
 */
#include "api/service_endpoints.h"
#include "api/streaming_post.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What a stream reported, written on the streams' queue, read by the test.
struct Recorder {
    // Mutable because the const readers below must lock it too.
    mutable std::mutex mutex;
    QList<QByteArray> arrivals;
    QList<StreamingPost::End> ends;
    // Starts true and is only ever cleared, so one callback on the main thread is enough to leave
    // it false. With no callbacks it is still true, so it means something only once an end has
    // arrived.
    bool offMainThread = true;

    // Joins the arrivals in order with no separator, so a comparison does not depend on how the
    // network split the body.
    QByteArray bytes() const {
        std::lock_guard lock(mutex);
        return arrivals.join();
    }
    int endCount() const {
        std::lock_guard lock(mutex);
        return int(ends.size());
    }
    // Gives a default-made End when none has arrived, so wait for endCount() to reach 1 before
    // reading it.
    StreamingPost::End end() const {
        std::lock_guard lock(mutex);
        return ends.value(0);
    }
};

class StreamingPostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        // The endpoints are shared by the whole process. The copy has to be taken before
        // configure() changes them, because TearDown puts it back.
        saved = ServiceEndpoints::shared();
        service.configure(ServiceEndpoints::shared());
    }
    void TearDown() override { ServiceEndpoints::shared() = saved; }

    // Builds the request, wires both callbacks to the recorder and starts the stream. The
    // callbacks hold the recorder by reference, so callers declare it before the returned stream:
    // locals are destroyed in reverse order, and the recorder goes last.
    std::unique_ptr<StreamingPost> post(Recorder& recorder, int timeoutMs = 60000, const QString& path = "/s") {
        StreamingPost::Request request;
        request.url = QUrl(service.baseUrl() + path);
        request.headers = {{"Content-Type", "application/json"}, {"platform", "4"}};
        request.body = R"({"q":1})";
        request.inactivityTimeoutMs = timeoutMs;
        auto stream = std::make_unique<StreamingPost>(
            request,
            [&recorder, this](const QByteArray& bytes) {
                std::lock_guard lock(recorder.mutex);
                recorder.arrivals.append(bytes);
                if (QThread::currentThread() == mainThread) recorder.offMainThread = false;
            },
            [&recorder, this](const StreamingPost::End& end) {
                std::lock_guard lock(recorder.mutex);
                recorder.ends.append(end);
                if (QThread::currentThread() == mainThread) recorder.offMainThread = false;
            });
        stream->start();
        return stream;
    }

    // Taken when the fixture is constructed, on the thread that runs the test body, for the
    // callbacks to compare with their own thread.
    QThread* mainThread = QThread::currentThread();
    FakeService service;
    ServiceEndpoints saved;
};

TEST_F(StreamingPostTest, HandsOnEachArrivalBeforeTheBodyEnds) {
    // The hold point parks the reply between the two chunks until releaseStreams(). Seeing the
    // first chunk with no end recorded therefore proves that bytes are passed on while the body is
    // still open.
    service.setReply("/s", ScriptedReply::streamed({StreamStep::chunk("first\n"), StreamStep::holdPoint(),
                                                    StreamStep::chunk("second\n")}));
    Recorder recorder;
    auto stream = post(recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes() == "first\n"; }));
    EXPECT_EQ(service.streamsAtHoldPoint(), 1);
    EXPECT_EQ(recorder.endCount(), 0);
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return recorder.endCount() == 1; }));
    EXPECT_EQ(recorder.bytes(), "first\nsecond\n");
    EXPECT_EQ(recorder.end().outcome, StreamingPost::Outcome::finished);
    EXPECT_EQ(recorder.end().httpStatus, 200);
    EXPECT_TRUE(recorder.offMainThread);

    const RecordedRequest sent = service.requestsTo("/s").value(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"q":1})");
    EXPECT_EQ(sent.header("platform"), "4");
}

TEST_F(StreamingPostTest, EveryWayOfEndingReportsOnce) {
    // A status of nullopt means the HTTP status is not checked, as in the aborted row.
    struct Case {
        const char* name;
        ScriptedReply reply;
        int timeoutMs;
        bool abortAtHold;
        StreamingPost::Outcome outcome;
        QByteArray bytes;
        std::optional<int> status;
    };
    // Only the silent row has a short limit: 300 ms, against 60000 ms for the others, so the hold
    // outlasts it there and the other rows end for their own reason.
    const std::vector<Case> cases = {
        {"dropped mid-stream", ScriptedReply::streamed({StreamStep::chunk("a"), StreamStep::dropConnection(30)}), 60000,
         false, StreamingPost::Outcome::failed, "a", 200},
        {"silent too long", ScriptedReply::streamed({StreamStep::chunk("a"), StreamStep::holdPoint()}), 300, false,
         StreamingPost::Outcome::timedOut, "a", 200},
        {"aborted", ScriptedReply::streamed({StreamStep::chunk("a"), StreamStep::holdPoint()}), 60000, true,
         StreamingPost::Outcome::cancelled, "a", std::nullopt},
        {"error status", ScriptedReply::serverErrorHtml(), 60000, false, StreamingPost::Outcome::finished,
         ScriptedReply::serverErrorHtml().body, 500},
        {"redirect not followed", [] {
             // Had the redirect been followed, the end would not carry 302 itself.
             ScriptedReply r = ScriptedReply::empty();
             r.status = 302;
             r.extraHeaders = {{"Location", "https://elsewhere.invalid/steal"}};
             return r;
         }(), 60000, false, StreamingPost::Outcome::finished, "", 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setReply("/s", c.reply);
        Recorder recorder;
        auto stream = post(recorder, c.timeoutMs);
        if (c.abortAtHold) {
            // Aborting before the first chunk is recorded could leave the bytes empty, while this
            // row expects "a".
            ASSERT_TRUE(waitUntil([&] { return recorder.bytes() == "a"; }));
            stream->abort();
            EXPECT_TRUE(stream->isAborted());
        }
        ASSERT_TRUE(waitUntil([&] { return recorder.endCount() == 1; }));
        // Leaves 50 ms for a second end to arrive before the count is checked again.
        runEventLoopFor(50);
        EXPECT_EQ(recorder.endCount(), 1);
        EXPECT_EQ(recorder.end().outcome, c.outcome);
        EXPECT_EQ(recorder.bytes(), c.bytes);
        if (c.status) {
            EXPECT_EQ(recorder.end().httpStatus, c.status);
        }
        // ok() follows the outcome and not the status: the 500 and 302 rows both finish, so both
        // count as ok.
        EXPECT_EQ(recorder.end().ok(), c.outcome == StreamingPost::Outcome::finished);
        // Lets go of replies still parked at a hold point, as in the silent and aborted rows,
        // before the next row scripts the same path.
        service.releaseStreams();
    }
}

TEST_F(StreamingPostTest, AReaderCanFailTheStream) {
    service.setReply("/s", ScriptedReply::streamed({StreamStep::chunk("bad"), StreamStep::chunk("more", 100)}));
    Recorder recorder;
    StreamingPost::Request request;
    request.url = QUrl(service.baseUrl() + "/s");
    // The byte callback needs the stream's address, which exists only after construction. It is
    // assigned before start(), so the first arrival finds it set.
    StreamingPost* self = nullptr;
    StreamingPost stream(
        request,
        [&](const QByteArray& bytes) {
            {
                // The inner scope releases the lock before fail() is called. The end callback
                // takes the same mutex, which is not recursive, so holding it here would deadlock
                // if the end were reported from within fail().
                std::lock_guard lock(recorder.mutex);
                recorder.arrivals.append(bytes);
            }
            self->fail(QStringLiteral("line too long"));
        },
        [&](const StreamingPost::End& end) {
            std::lock_guard lock(recorder.mutex);
            recorder.ends.append(end);
        });
    self = &stream;
    stream.start();
    ASSERT_TRUE(waitUntil([&] { return recorder.endCount() == 1; }));
    // Gives the second chunk time to arrive, so the check below shows that nothing is handed on
    // after fail().
    runEventLoopFor(200);
    EXPECT_EQ(recorder.bytes(), "bad");
    EXPECT_EQ(recorder.end().outcome, StreamingPost::Outcome::failed);
    EXPECT_EQ(recorder.end().error, "line too long");
}

// A question must reach the service once: a connection dropped after the
// whole body arrived ends the stream as failed, with no copy sent again.
TEST_F(StreamingPostTest, DroppedConnectionSendsTheQuestionOnce) {
    ScriptedReply drop;
    drop.dropConnection = true;
    service.setReply("/s", drop);
    Recorder recorder;
    auto stream = post(recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.endCount() == 1; }));
    runEventLoopFor(300);  // room for a resend to arrive
    EXPECT_EQ(service.requestsTo("/s").size(), 1);
    EXPECT_EQ(recorder.endCount(), 1);
    EXPECT_EQ(recorder.end().outcome, StreamingPost::Outcome::failed);
    // Fatal, unlike the same check above, because front() on an empty list is undefined.
    ASSERT_EQ(service.requestsTo("/s").size(), 1);
    EXPECT_EQ(service.requestsTo("/s").front().body, R"({"q":1})");
}

TEST_F(StreamingPostTest, NoServerIsAFailure) {
    Recorder recorder;
    StreamingPost::Request request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/s").arg(FakeService::refusedPort()));
    StreamingPost stream(
        request, [&](const QByteArray&) {},
        [&](const StreamingPost::End& end) {
            std::lock_guard lock(recorder.mutex);
            recorder.ends.append(end);
        });
    stream.start();
    ASSERT_TRUE(waitUntil([&] { return recorder.endCount() == 1; }));
    EXPECT_EQ(recorder.end().outcome, StreamingPost::Outcome::failed);
    EXPECT_FALSE(recorder.end().error.isEmpty());
}

}  // namespace
