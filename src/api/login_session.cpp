#include "api/login_session.h"

#include "store/defaults.h"

namespace loginSession {

namespace {
const QString kLoginToken = QStringLiteral("login_token");
const QString kUserInfo = QStringLiteral("userInfo");
}  // namespace

std::optional<QString> loginToken() { return Defaults::shared().string(kLoginToken); }

void setLoginToken(const QString& token) { Defaults::shared().setValue(kLoginToken, token); }

bool hasSignedInUser() {
    if (auto token = loginToken(); token && !token->isEmpty()) return true;
    return Defaults::shared().get(Defaults::OptionalKey<nlohmann::json>{kUserInfo}).has_value();
}

void clearSignedInUser() {
    Defaults::shared().removeObject(kLoginToken);
    Defaults::shared().removeObject(kUserInfo);
}

}  // namespace loginSession
