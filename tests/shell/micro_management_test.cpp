/*
 * Checks what MicroManagement does for each microphone permission status: the lines it prints, the
 * HUD it shows and whether it asks for access. A scripted MicrophoneAccess takes the place of the
 * shared one, and the shared ProgressHUD gets a test window to appear in; TearDown undoes both.
 * The last test uses AudioInputMicrophoneAccess itself and requires only that its status and its
 * answer agree.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

#include "shell/micro_management.h"
#include "platform/audio/microphone_access.h"
#include "shell/progress_hud.h"
#include "shell_test_support.h"

namespace {

// A scripted system answer; records the requests.
class ScriptedAccess : public MicrophoneAccess {
public:
    AudioAuthorizationStatus status = AudioAuthorizationStatus::authorized;
    bool answer = false;
    int requests = 0;
    AudioAuthorizationStatus authorizationStatus() override { return status; }
    void requestAccess(std::function<void(bool)> reply) override {
        ++requests;
        // Answers before returning, so the line with the result is printed while captureStdout()
        // is still listening.
        reply(answer);
    }
};

// Standard output of a block, captured through a temporary file.
QString captureStdout(const std::function<void()>& block) {
    // Text still waiting in the buffer would otherwise end up in the file and be taken for output
    // of the block.
    std::fflush(stdout);
    char path[] = "/tmp/shell-stdout-XXXXXX";
    const int fd = mkstemp(path);
    // Keeps the real standard output reachable, so that it can be put back after the block.
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    block();
    // Has to come before the descriptor is put back, or the block's buffered text would go to the
    // real output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Opened anew by its path to read from the start, since the position of fd stands behind the
    // text just written.
    QFile file(QString::fromLatin1(path));
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    close(fd);
    unlink(path);
    return text;
}

class MicroManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scripted = std::make_unique<ScriptedAccess>();
        // Ownership passes to setShared() below; this plain pointer is for scripting the answers
        // and may not be used once TearDown has replaced the shared object.
        access = scripted.get();
        MicrophoneAccess::setShared(std::move(scripted));
        ProgressHUD::shared().containerView = host.content();
    }
    void TearDown() override {
        ProgressHUD::shared().hide(false);
        // Gives the HUD time to finish hiding before it loses its container. The host window is
        // destroyed after TearDown, so the shared HUD may not keep pointing at its content.
        runEventLoopFor(250);
        ProgressHUD::shared().containerView = nullptr;
        MicrophoneAccess::setShared(nullptr);
    }
    TestWindow host{800, 600};
    ScriptedAccess* access = nullptr;
};

TEST_F(MicroManagementTest, EachStatusPrintsShowsAndAsksAsItShould) {
    struct Case {
        AudioAuthorizationStatus status;
        bool answer;
        QString printed;
        QString hud;  // empty: no HUD
        int requests;
    };
    // Every status except authorized leads to a request, even denied and restricted. The status
    // message is printed first and the answer after it.
    const Case cases[] = {
        {AudioAuthorizationStatus::authorized, true, "已经授权\n", "", 0},
        {AudioAuthorizationStatus::notDetermined, true, "没有麦克风权限\n授权结果 true\n", "没有麦克风权限", 1},
        {AudioAuthorizationStatus::restricted, false, "没有授权麦克风\n授权结果 false\n", "没有授权麦克风", 1},
        {AudioAuthorizationStatus::denied, false, "没有授权\n授权结果 false\n", "没有授权", 1},
    };
    for (const Case& c : cases) {
        // All four cases share one fixture, so the HUD and the request count left by the previous
        // case are reset here.
        ProgressHUD::shared().hide(false);
        access->status = c.status;
        access->answer = c.answer;
        access->requests = 0;
        const QString out = captureStdout([] { MicroManagement::checkMicrophoneAuthorization(); });
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(access->requests, c.requests);
        if (c.hud.isEmpty()) {
            EXPECT_TRUE(ProgressHUD::shared().isHidden());
        } else {
            EXPECT_FALSE(ProgressHUD::shared().isHidden());
            EXPECT_EQ(ProgressHUD::shared().statusText(), c.hud);
            EXPECT_EQ(ProgressHUD::shared().mode().kind, ProgressHUDMode::Kind::error);
            EXPECT_DOUBLE_EQ(ProgressHUD::dismissTimeInterval(c.hud), 2);
        }
    }
}

TEST(AudioInputMicrophoneAccessTest, StatusAgreesWithTheAnswer) {
    AudioInputMicrophoneAccess access;
    const AudioAuthorizationStatus status = access.authorizationStatus();
    EXPECT_TRUE(status == AudioAuthorizationStatus::authorized || status == AudioAuthorizationStatus::denied);
    // An optional tells a reply of false apart from no reply at all.
    std::optional<bool> granted;
    access.requestAccess([&](bool g) { granted = g; });
    // No event loop has run, so the reply must come within requestAccess().
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(*granted, status == AudioAuthorizationStatus::authorized);
}

}  // namespace
