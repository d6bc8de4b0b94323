// What the user reads when the speech service did not hear all of a session:
// the cause the details name, how much was not heard (a part of the
// session's audio, or all of it) where the backend says, and that the saved
// record lacks it.

#include "voice/speech_failure.h"

#include <gtest/gtest.h>

// Each row gives the details, the seconds not heard and the session's seconds. Amounts come from
// these numbers and not from the details: the row with 3.24 expects 3.2 although its details speak
// of 26.6 s.
TEST(SpeechFailureWords, SayHowMuchOfTheSessionWasNotHeard) {
    // The bracketed English tail is part of the details but of none of the expected sentences, so
    // the cause shown to the user ends before the bracket.
    const QString dropped = QStringLiteral("与语音服务的连接已断开 (the service did not confirm 26.6 s of audio)");
    // Seconds print with one decimal, which decides several rows. 26.57 and 26.61 both print as
    // 26.6 and so count as the whole session, while 0.02 would print as 0.0 and is raised to 0.1.
    // Start points drop the fraction: 83.9 reads 01:23, and 3725.5, being 3600 + 125.5, reads
    // 1:02:05.
    const struct {
        const char* name;
        SpeechFailure failure;
        const char* afterStop;
        const char* lost;
    } cases[] = {
        {"amount not known", {dropped, 0, 0}, "与语音服务的连接已断开：结束前的最后一段语音没有得到识别，已保存的记录不完整",
         nullptr},
        {"the whole session", {dropped, 26.6, 26.6},
         "与语音服务的连接已断开：本次会话共 26.6 秒语音，全部没有得到识别，已保存的记录不完整", nullptr},
        {"the whole session, within rounding", {dropped, 26.57, 26.61},
         "与语音服务的连接已断开：本次会话共 26.6 秒语音，全部没有得到识别，已保存的记录不完整", nullptr},
        {"a part of it", {dropped, 3.24, 26.6},
         "与语音服务的连接已断开：本次会话共 26.6 秒语音，其中 3.2 秒没有得到识别，已保存的记录不完整",
         "与语音服务的连接已断开：有 3.2 秒语音没有得到识别，已保存的记录不完整；识别仍在继续"},
        {"less than a tenth is never told as none", {dropped, 0.02, 12},
         "与语音服务的连接已断开：本次会话共 12.0 秒语音，其中 0.1 秒没有得到识别，已保存的记录不完整",
         "与语音服务的连接已断开：有 0.1 秒语音没有得到识别，已保存的记录不完整；识别仍在继续"},
        {"at the end, after the last sentence recognised",
         {QStringLiteral("语音服务没有识别出全部语音 (0.8 s of sound no final covers, after the last final)"), 0.84, 26.6,
          std::nullopt, SpeechFailure::End::notRecognised, 25.1, true},
         "语音服务没有识别出全部语音：本次会话共 26.6 秒语音，结束处有 0.8 秒没有得到识别，已保存的记录不完整", nullptr},
        {"from a point of the session",
         {QStringLiteral("语音服务没有识别出全部语音"), 3.4, 126.6, std::nullopt, SpeechFailure::End::notRecognised, 83.9, false},
         "语音服务没有识别出全部语音：本次会话共 126.6 秒语音，从 01:23 起有 3.4 秒没有得到识别，已保存的记录不完整", nullptr},
        {"from a point past an hour",
         {QStringLiteral("语音服务没有响应"), 3.4, 3900, std::nullopt, SpeechFailure::End::notAnswering, 3725.5, false},
         "语音服务没有响应：本次会话共 3900.0 秒语音，从 1:02:05 起有 3.4 秒没有得到识别，已保存的记录不完整", nullptr},
        {"the connection cut with every word heard",
         {QStringLiteral("与语音服务的连接已断开"), 0, 12, std::nullopt, SpeechFailure::End::connectionCut},
         "与语音服务的连接已断开：本次会话共 12.0 秒语音，都已得到识别", nullptr},
        {"the session's length not known", {QString(), 4.5, 0},
         "语音服务出现异常：有 4.5 秒语音没有得到识别，已保存的记录不完整",
         "语音服务出现异常：有 4.5 秒语音没有得到识别，已保存的记录不完整；识别仍在继续"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speechFailureAfterStopMessage(c.failure).toStdString(), c.afterStop);
        // A null text leaves the wording for a running session unchecked in that row; it does not
        // mean that audioLostMessage returns nothing.
        if (c.lost) {
            EXPECT_EQ(audioLostMessage(c.failure).toStdString(), c.lost);
        }
    }
}
