#pragma once

#include <QString>

#include <optional>

// The signed-in state as the REST client sees it: the bearer token kept under
// the preference "login_token", and the ending of a session. Kept in one
// place so that the client never touches the preferences store directly.
namespace loginSession {

// The stored token; none when no user is signed in.
std::optional<QString> loginToken();
void setLoginToken(const QString& token);

// Whether a token or a profile is stored: only then can the service's
// rejection end a session.
bool hasSignedInUser();

// Ends the signed-in state: removes "login_token" and the stored profile
// ("userInfo"), in that order.
void clearSignedInUser();

}  // namespace loginSession
