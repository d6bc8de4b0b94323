/*
 * Sends live subtitles as JSON over a single shared relay connection and passes incoming text on
 * unchanged. A result goes from shareResult, which looks up the signed-in user, through
 * shareMessage to sendShareMessage. Without a connection the results are dropped, not queued.
 */
#include "voice/subtitle_tool.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "common/print_log.h"
#include "voice/socket_message_reader.h"
#include "voice/socket_url.h"

SubtitleTool& SubtitleTool::shared() {
    static SubtitleTool tool;
    return tool;
}

void SubtitleTool::connect() {
    // Tests for presence, not for an open state, so repeated calls keep the first connection.
    if (socket()) return;
    const auto url = makeSocketUrl(QStringLiteral("wss"), ServiceEndpoints::shared().shareHost, QString());
    if (!url) {
        printLog({QStringLiteral("share socket address is not usable")});
        return;
    }
    openSocket(*url, std::chrono::seconds(5));
}

QString SubtitleTool::shareMessage(const QString& userId, bool isSentence, const QString& originalText,
                                   const QString& translatedText) {
    // The JSON object keeps its keys sorted, so the text starts with "isSentence" whatever the
    // order here.
    nlohmann::json message = {
        {"shareId", userId.toStdString()},
        {"isSentence", isSentence},
        {"originalText", originalText.toStdString()},
        {"translatedText", translatedText.toStdString()},
        {"sendTo", userId.toStdString()},
    };
    return compactJsonText(message);
}

void SubtitleTool::sendShareMessage(const QString& message) {
    const auto connection = socket();
    if (!connection) return;
    connection->write(message);
    printLog({QStringLiteral("弹幕写入数据") + message});
}

void SubtitleTool::shareResult(const QString& originalText, const QString& translatedText, bool isSentence) {
    // Checked first so that the stored profile isn't read for every result while nothing is
    // shared.
    if (!socket()) return;
    const auto profile = Defaults::shared().get(DefaultsKeys::userInfo<UserBaseModel>());
    if (!profile) return; // no room without a signed-in user
    sendShareMessage(shareMessage(profile->userId, isSentence, originalText, translatedText));
}

void SubtitleTool::receiveText(const QString& text) {
    // Calls a copy, so the handler may replace translateSubject while it runs.
    if (auto closure = translateSubject) closure(text);
}
