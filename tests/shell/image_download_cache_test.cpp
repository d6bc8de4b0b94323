/*
 * Runs the shared ImageDownloadCache against a local FakeService and checks both what an ImageView
 * ends up showing and which requests reached the service. A test builds an address under the
 * service's base URL, scripts a reply for its path, calls setImage() and then turns the event loop
 * until the picture or the request has arrived. The cache and the endpoints are process-wide, so
 * the fixture clears the memory cache before a test and puts the endpoints back after it.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "store/defaults_fixture.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "platform/appkit/image_view.h"
#include "shell/image_download_cache.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

namespace {

QByteArray png(QColor colour, int width = 8) {
    // The width serves as the picture's identity: the tests read it back from the view to tell
    // which reply is shown, so two pictures in one test need different widths.
    QImage image(width, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedReply picture(const QByteArray& bytes) {
    ScriptedReply reply;
    reply.contentType = "image/png";
    reply.body = bytes;
    return reply;
}

class ImageDownloadCacheTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        // Copied before configure() points the shared endpoints at the fake service; TearDown
        // writes this copy back.
        saved = ServiceEndpoints::shared();
        service.configure(ServiceEndpoints::shared());
        ImageDownloadCache::shared().clearMemory();
    }
    void TearDown() override {
        ServiceEndpoints::shared() = saved;
        loginSession::clearSignedInUser();
        DefaultsFixture::TearDown();
    }
    // A fresh address each test, so the disk cache of an earlier run never answers.
    QString address(const QString& name) const {
        // The name keeps two addresses apart that are made within the same millisecond, as the
        // slow and fast ones may be.
        return service.baseUrl() + QStringLiteral("/img/%1-%2.png").arg(name).arg(QDateTime::currentMSecsSinceEpoch());
    }

    FakeService service;
    ServiceEndpoints saved;
    ui::ImageView view;
};

TEST_F(ImageDownloadCacheTest, LoadsOverTlsWithoutTheLoginToken) {
    // Without a stored token the check for a missing Authorization header would pass for the wrong
    // reason.
    loginSession::setLoginToken(QStringLiteral("secret-token"));
    const QString url = address(QStringLiteral("banner"));
    service.setReply(QUrl(url).path(), picture(png(Qt::red, 12)));
    ImageDownloadCache::shared().setImage(&view, url);
    ASSERT_TRUE(waitUntil([&] { return view.image().has_value(); }));
    EXPECT_EQ(view.image()->size().width, 12);
    ASSERT_EQ(service.requestsTo(QUrl(url).path()).size(), 1);
    const RecordedRequest request = service.requestsTo(QUrl(url).path()).front();
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_FALSE(request.header("Cookie").has_value());

    // A second view of the same address is served from memory.
    ui::ImageView other;
    ImageDownloadCache::shared().setImage(&other, url);
    // The event loop has not run since setImage(), so a picture from memory has to be set within
    // that call.
    EXPECT_TRUE(other.image().has_value());
    EXPECT_EQ(service.requestsTo(QUrl(url).path()).size(), 1);
}

TEST_F(ImageDownloadCacheTest, RefusedAddressesLoadNothingAndKeepThePlaceholder) {
    const ui::Image placeholder(QImage(3, 3, QImage::Format_ARGB32));
    for (const QString& bad : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                               QStringLiteral("ftp://127.0.0.1/x.png"), QStringLiteral("not a url"), QString()}) {
        // Emptied each round, or the placeholder of the previous address would satisfy the check.
        view.setImage(std::nullopt);
        ImageDownloadCache::shared().setImage(&view, bad, placeholder);
        // Gives a wrongly sent request time to reach the service before the count after the loop.
        runEventLoopFor(50);
        ASSERT_TRUE(view.image().has_value()) << bad.toStdString();
        EXPECT_EQ(view.image()->size().width, 3) << bad.toStdString();
    }
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ImageDownloadCacheTest, LateReplyForAnEarlierAddressIsDropped) {
    const QString slow = address(QStringLiteral("slow"));
    const QString fast = address(QStringLiteral("fast"));
    service.setReply(QUrl(slow).path(), picture(png(Qt::blue, 20)).held());
    service.setReply(QUrl(fast).path(), picture(png(Qt::green, 30)));
    ImageDownloadCache::shared().setImage(&view, slow);
    // The first request must already be waiting at the service, otherwise there would be no late
    // reply to drop.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    ImageDownloadCache::shared().setImage(&view, fast);  // the cell was reused
    // No placeholder was given, so the first picture to appear is the 30 wide one while the 20
    // wide one is still held.
    ASSERT_TRUE(waitUntil([&] { return view.image().has_value(); }));
    service.releaseHeld();
    runEventLoopFor(200);
    EXPECT_EQ(view.image()->size().width, 30);
}

TEST_F(ImageDownloadCacheTest, ReplyThatIsNoPictureLeavesThePlaceholder) {
    const QString url = address(QStringLiteral("broken"));
    service.setReply(QUrl(url).path(), ScriptedReply::notJson());
    const ui::Image placeholder(QImage(5, 5, QImage::Format_ARGB32));
    ImageDownloadCache::shared().setImage(&view, url, placeholder);
    // Waits for the request, because the placeholder can already give the view an image and a wait
    // for that would prove nothing.
    ASSERT_TRUE(service.waitForRequests(1));
    runEventLoopFor(200);
    ASSERT_TRUE(view.image().has_value());
    EXPECT_EQ(view.image()->size().width, 5);
}

}  // namespace
