/*
 * Turns two asynchronous service requests into one blocking call and leaves their results in the
 * keychain and the preferences. The shared preferences are replaced first, so that the profile and
 * the date land in the given document. The token from the sign-in is set before the profile is
 * requested, as that request's body names no account. A failed step returns its text at once, and
 * what earlier steps stored stays behind.
 */
#include "support/stored_sign_in.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/keychain/keychain.h"
#include "support/wait_until.h"

#include <QDate>

#include <memory>
#include <optional>

QString storeDemoSignIn(const QString& preferences) {
    Defaults::setShared(std::make_unique<Defaults>(preferences, platform::Keychain::shared()));
    bool done = false;
    QString token;
    const nlohmann::json body = {{"type", 11}, {"account", "demo"}, {"password", "demo1234"},
                                 {"osRegister", "mac-official"}, {"validate", "stored sign-in"}};
    FNetworkTool::shared().request(
        QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post, body,
        [&](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
            // A missing result or token leaves the text empty, as a refusal or a timeout does, so
            // one check after the wait covers them.
            if (status == FResponseStatus::success && json && json->contains("result") &&
                json->at("result").contains("token"))
                token = QString::fromStdString(json->at("result").at("token").get<std::string>());
            done = true;
        });
    waitUntil([&] { return done; }, 30000);
    if (token.isEmpty()) return QStringLiteral("the dev server refused the demo sign-in");
    loginSession::setLoginToken(token);
    // Reading the token back shows a keychain that did not store it here, not at the next start.
    if (platform::Keychain::shared().read(QStringLiteral("login_token")).status != platform::Keychain::Status::ok)
        return QStringLiteral("the keychain did not keep the token (is a Secret Service unlocked on the session bus?)");
    // Without this reset the second wait would end at once on the first request's flag.
    done = false;
    bool stored = false;
    FNetworkTool::shared().request(
        QStringLiteral("/api/Member/getuserinfo"), HTTPMethod::get, nlohmann::json::object(),
        [&](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
            if (status == FResponseStatus::success && json && json->contains("result")) {
                Defaults::shared().set(DefaultsKeys::userInfo<UserBaseModel>(),
                                       UserBaseModel::fromJson(json->at("result")));
                stored = true;
            }
            done = true;
        });
    waitUntil([&] { return done; }, 30000);
    if (!stored) return QStringLiteral("the dev server gave no profile");
    Defaults::shared().setValue(QStringLiteral("toDayTime"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    return {};
}
