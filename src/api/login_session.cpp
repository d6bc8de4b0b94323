#include "api/login_session.h"

namespace loginSession {

namespace {
std::optional<QString>& storedToken() {
    static std::optional<QString> token;
    return token;
}
}  // namespace

std::optional<QString> loginToken() { return storedToken(); }

void setLoginToken(const QString& token) { storedToken() = token; }

void clearSignedInUser() { storedToken().reset(); }

}  // namespace loginSession
