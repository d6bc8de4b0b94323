#include "api_client_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using json = nlohmann::json;

// A picture with some detail, so that JPEG qualities give different bytes.
ui::Image picture(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgba((x * 7) % 256, (y * 13) % 256, (x * y) % 256, 255));
    }
    return ui::Image(image);
}

}  // namespace

TEST(UploadRules, JpegFactorFollowsTheTiffSize) {
    const std::pair<qint64, double> cases[] = {
        {1'000'000, 1.0}, {2'250'000, 1.0}, {2'250'001, 2'250'000.0 / 2'250'001.0}, {9'000'000, 0.25}};
    for (const auto& [bytes, factor] : cases) EXPECT_DOUBLE_EQ(FNetworkTool::jpegCompressionFactor(bytes), factor) << bytes;
}

class UploadTest : public ApiClientTest {
protected:
    Result uploadImage(const ui::Image& image, const json& params = json::object()) {
        Result result;
        tool.uploadImage(QStringLiteral("/api/Translate/Image"), image, params, recorder(result));
        waitForEnd(result);
        return result;
    }
    Result uploadFile(const QByteArray& data, const QString& name, const QString& type,
                      const json& params = json::object(), const QString& url = QStringLiteral("/api/Doc/Upload")) {
        Result result;
        tool.uploadFile(url, data, name, type, params, recorder(result));
        waitForEnd(result);
        return result;
    }
    // An upload may end without a completion (forced sign-out).
    void waitForEnd(const Result& result) {
        waitUntil([&] { return result.completions > 0 || findEvent("signout"); }, 20000);
        settle();
    }
};

TEST_F(UploadTest, PictureIsOneJpegPartAfterTheParameters) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success({{"url", "x"}}); });
    loginSession::setLoginToken(QStringLiteral("tok-9"));
    const ui::Image small = picture(64);
    EXPECT_EQ(uploadImage(small).status, FResponseStatus::success);
    EXPECT_EQ(uploadImage(small, {{"from", "zh"}, {"type", 5}}).status, FResponseStatus::success);

    ASSERT_EQ(service.requests().size(), 2);
    const RecordedRequest& bare = service.requests()[0];
    EXPECT_EQ(bare.method, "POST");
    EXPECT_EQ(bare.path, "/api/Translate/Image");
    EXPECT_EQ(bare.header("Version"), "1.1.5");
    EXPECT_EQ(bare.header("platform"), "4");
    EXPECT_EQ(bare.header("Accept"), "application/json");
    EXPECT_TRUE(bare.header("Content-Type").value_or("").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(bare.header("Authorization"), "Bearer tok-9");
    ASSERT_EQ(bare.parts.size(), 1);
    EXPECT_EQ(bare.parts[0].name, "file");
    EXPECT_EQ(bare.parts[0].fileName, "file.jpeg");
    EXPECT_EQ(bare.parts[0].contentType, "image/jpeg");
    EXPECT_EQ(bare.parts[0].data, small.jpegRepresentation(1.0)) << "small pictures go at factor 1";

    const QList<RecordedPart>& parts = service.requests()[1].parts;
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].name, "from");
    EXPECT_EQ(parts[0].data, "zh");
    EXPECT_EQ(parts[0].fileName, std::nullopt);
    EXPECT_TRUE(parts[0].contentType.isEmpty());
    EXPECT_EQ(parts[1].name, "type");
    EXPECT_EQ(parts[1].data, "5");
    EXPECT_EQ(parts[2].name, "file");
}

TEST_F(UploadTest, LargePictureIsCompressedByTheSizeFactor) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success(); });
    const ui::Image large = picture(900);  // about 3.2 MB of TIFF
    const qint64 tiffBytes = large.tiffRepresentation().value_or(QByteArray()).size();
    ASSERT_GT(tiffBytes, 2'250'000);
    uploadImage(large);
    ASSERT_EQ(service.requests().size(), 1);
    const QByteArray sent = service.requests()[0].parts.last().data;
    EXPECT_EQ(sent, large.jpegRepresentation(2'250'000.0 / static_cast<double>(tiffBytes)));
    EXPECT_NE(sent, large.jpegRepresentation(1.0));
}

TEST_F(UploadTest, FileCarriesTheCallersNameAndType) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::successBool({{"id", 7}}); });
    EXPECT_EQ(uploadFile("%PDF-1.4 body", "年度报告.pdf", "application/pdf", {{"to", "en"}}).status,
              FResponseStatus::success);
    // A name cannot break out of its header: quotes and line breaks are escaped.
    uploadFile("x", "a\"b\r\nContent-Type: text/evil.txt", "text/plain");
    ASSERT_EQ(service.requests().size(), 2);
    const QList<RecordedPart>& parts = service.requests()[0].parts;
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, "to");
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].fileName, "年度报告.pdf");
    EXPECT_EQ(parts[1].contentType, "application/pdf");
    EXPECT_EQ(parts[1].data, "%PDF-1.4 body");
    const QList<RecordedPart>& tricky = service.requests()[1].parts;
    ASSERT_EQ(tricky.size(), 1);
    EXPECT_EQ(tricky[0].fileName, "a%22b%0D%0AContent-Type: text/evil.txt");
    EXPECT_EQ(tricky[0].contentType, "text/plain");
}

TEST_F(UploadTest, NoTokenMeansFourHeaders) {
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success(); });
    uploadFile("x", "a.txt", "text/plain");
    ASSERT_EQ(service.requests().size(), 1);
    const RecordedRequest& r = service.requests()[0];
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
    for (const char* name : {"Version", "Accept", "Content-Type", "platform"}) EXPECT_TRUE(r.header(name)) << name;
}

// Open descriptors of files under `folder` (temporary files may have no name
// in the folder, but their descriptor still points there).
int openFilesUnder(const QString& folder) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/'))) ++count;
    }
    return count;
}

TEST_F(UploadTest, LargeBodyIsSpooledThroughARemovedTemporaryFile) {
    QTemporaryDir spool;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", spool.path().toLocal8Bit());
    int filesDuringUpload = -1;
    service.setFallback([&](const RecordedRequest&) {
        filesDuringUpload = openFilesUnder(spool.path()) + static_cast<int>(QDir(spool.path()).entryList(QDir::Files).size());
        return ScriptedReply::success();
    });
    QByteArray data(10'500'000, '\0');
    char* bytes = data.data();
    for (qsizetype i = 0; i < data.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    const Result result = uploadFile(data, "big.bin", "application/octet-stream");
    qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(result.status, FResponseStatus::success);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(service.requests()[0].parts.last().data == data);
    EXPECT_GE(filesDuringUpload, 1) << "the body was read from a temporary file";
    waitUntil([&] { return openFilesUnder(spool.path()) == 0; }, 2000);
    EXPECT_EQ(openFilesUnder(spool.path()), 0) << "and the file is gone afterwards";
    EXPECT_TRUE(QDir(spool.path()).entryList(QDir::Files).isEmpty());
}

// What the caller and the user get, per reply, for both uploads.
TEST_F(UploadTest, ReplyHandling) {
    struct Case {
        const char* name;
        ScriptedReply reply;  // unused when refused
        bool refused;         // nothing listens
        std::optional<FResponseStatus> imageStatus;  // none: no completion
        QStringList imageAfter;
        std::optional<FResponseStatus> fileStatus;
        QStringList fileAfter;
    };
    const Case cases[] = {
        {"refusal with message", ScriptedReply::refusal(QStringLiteral("图片过大")), false, FResponseStatus::unusual,
         {"toast:图片过大"}, FResponseStatus::unusual, {"toast:图片过大"}},
        {"refusal without message", ScriptedReply::refusal(QString()), false, FResponseStatus::unusual, {},
         FResponseStatus::unusual, {}},
        {"success as boolean", ScriptedReply::successBool(), false, FResponseStatus::success, {},
         FResponseStatus::success, {}},
        // Only the file upload reads the flag as a boolean.
        {"flag as the number 1", ScriptedReply::json({{"isSucceed", 1}}), false, FResponseStatus::unusual, {},
         FResponseStatus::success, {}},
        {"flag as the text false", ScriptedReply::json({{"isSucceed", "false"}}), false, FResponseStatus::unusual, {},
         FResponseStatus::unusual, {}},
        {"signed in elsewhere", ScriptedReply::otherDeviceLogin(), false, std::nullopt, {"signout"}, std::nullopt,
         {"signout"}},
        {"401 without body", ScriptedReply::unauthorized(false), false, std::nullopt, {"signout"}, std::nullopt,
         {"signout"}},
        {"500 with HTML", ScriptedReply::serverErrorHtml(), false, FResponseStatus::failure, {},
         FResponseStatus::failure, {}},
        {"network down", {}, true, FResponseStatus::failure, {}, FResponseStatus::failure, {"toast:网络连接失败"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool image : {true, false}) {
            SCOPED_TRACE(image ? "picture" : "file");
            events.clear();
            loginSession::setLoginToken(QStringLiteral("tok-1"));
            service.setReply(QStringLiteral("/api/up"), c.reply);
            const QString url = c.refused ? QStringLiteral("https://127.0.0.1:%1/api/up").arg(FakeService::refusedPort())
                                          : QStringLiteral("/api/up");
            Result result;
            if (image) {
                tool.uploadImage(url, picture(16), json::object(), recorder(result));
            } else {
                tool.uploadFile(url, "data", "a.txt", "text/plain", json::object(), recorder(result));
            }
            waitForEnd(result);
            const std::optional<FResponseStatus> expected = image ? c.imageStatus : c.fileStatus;
            QStringList expectedEvents = image ? c.imageAfter : c.fileAfter;
            if (expected) {
                EXPECT_EQ(result.completions, 1);
                EXPECT_EQ(result.status, *expected);
                expectedEvents.prepend("completion");
            } else {
                EXPECT_EQ(result.completions, 0) << "a forced sign-out replaces the completion";
            }
            EXPECT_EQ(eventNames(), expectedEvents);
        }
    }
}

TEST_F(UploadTest, PictureWithoutDataFailsQuietly) {
    const Result result = uploadImage(ui::Image());
    EXPECT_EQ(result.completions, 1);
    EXPECT_EQ(result.status, FResponseStatus::failure);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(eventNames(), QStringList{"completion"});
}

TEST_F(UploadTest, LogShowsNoSecret) {
    loginSession::setLoginToken(QStringLiteral("tok-SECRET-77"));
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::success({{"key", "speech-KEY-1"}}); });
    testing::internal::CaptureStdout();
    uploadFile("x", "a.txt", "text/plain", {{"password", "pw-S3CRET"}, {"name", "demo"}});
    const QString log = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(log.contains(QString(68, QLatin1Char('=')))) << log.toStdString();
    EXPECT_TRUE(log.contains("header ="));
    EXPECT_TRUE(log.contains("demo"));
    for (const char* secret : {"pw-S3CRET", "tok-SECRET-77", "speech-KEY-1"}) {
        EXPECT_FALSE(log.contains(secret)) << secret << " in\n" << log.toStdString();
    }
}

// A server that reads the whole body and then hangs up must see a POST once:
// resending it could process (and bill) a document several times.
TEST_F(UploadTest, DroppedConnectionSendsEachPostOnce) {
    ScriptedReply drop;
    drop.dropConnection = true;
    service.setReply(QStringLiteral("/api/drop"), drop);
    struct Case {
        const char* name;
        std::function<void(FCompletion)> send;
        QStringList after;
    };
    const Case cases[] = {
        {"file",
         [this](FCompletion c) { tool.uploadFile("/api/drop", "data", "a.txt", "text/plain", json::object(), std::move(c)); },
         {"toast:网络连接失败"}},
        {"json post",
         [this](FCompletion c) { tool.request("/api/drop", HTTPMethod::post, json{{"type", 5}}, std::move(c)); },
         {"toast:网络连接失败"}},
        {"json post without parameters",
         [this](FCompletion c) { tool.request("/api/drop", HTTPMethod::post, nullptr, std::move(c)); },
         {"toast:网络连接失败"}},
        {"picture", [this](FCompletion c) { tool.uploadImage("/api/drop", picture(16), json::object(), std::move(c)); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        events.clear();
        Result result;
        c.send(recorder(result));
        waitForEnd(result);
        runEventLoopFor(300);  // room for a resend to arrive
        EXPECT_EQ(service.requestsTo("/api/drop").size(), 1);
        EXPECT_EQ(result.completions, 1);
        EXPECT_EQ(result.status, FResponseStatus::failure);
        QStringList expected = c.after;
        expected.prepend("completion");
        EXPECT_EQ(eventNames(), expected);
    }
}

// The boundary parameter must be a MIME token (or quoted): strict parsers
// find no parts when it holds "/" or "=" unquoted.
TEST_F(UploadTest, BoundaryParsesUnderTheStrictGrammar) {
    // token = 1*<any CHAR except SPACE, CTLs, or tspecials>
    const QByteArray tspecials = "()<>@,;:\\\"/[]?=";
    auto isToken = [&](const QByteArray& text) {
        if (text.isEmpty()) return false;
        for (char ch : text) {
            if (ch <= ' ' || ch >= 127 || tspecials.contains(ch)) return false;
        }
        return true;
    };
    for (int i = 0; i < 20; ++i) {
        service.clearRequests();
        Result result;
        tool.uploadFile("/api/up", "body " + QByteArray::number(i), "a.txt", "text/plain", json{{"n", i}},
                        recorder(result));
        ASSERT_TRUE(waitUntil([&] { return result.completions > 0; }, 10000));
        ASSERT_EQ(service.requests().size(), 1);
        const RecordedRequest& request = service.requests()[0];
        const QByteArray type = request.header("content-type").value_or(QByteArray());
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.constData();
        QByteArray boundary = type.mid(type.indexOf('=') + 1);
        if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() > 2) {
            boundary = boundary.mid(1, boundary.size() - 2);
            EXPECT_FALSE(boundary.contains('"') || boundary.contains('\\'));
        } else {
            EXPECT_TRUE(isToken(boundary)) << "unquoted boundary is not a token: " << boundary.constData();
        }
        EXPECT_LE(boundary.size(), 70);
        // Every part is framed by the boundary as sent.
        EXPECT_TRUE(request.body.startsWith("--" + boundary + "\r\n"));
        EXPECT_TRUE(request.body.endsWith("\r\n--" + boundary + "--\r\n"));
        ASSERT_EQ(request.parts.size(), 2);
    }
}
