#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The current REST base: "https://" followed by the chosen server line's host,
// with no trailing slash. It starts on the default API host of
// ServiceEndpoints and is not stored across launches; the server-line chooser
// replaces it. Every call reads it once, when it starts. Main thread only.
QString& apiBaseURL();

// Hosts ("name" or "name:port") of the server lines the user can choose from.
// The login token is sent only to these, to the default API host and to the
// host of apiBaseURL(); the server-line chooser registers its list here.
void registerApiLineHosts(const QStringList& hosts);

// True when `url` is an HTTPS or HTTP address on one of the API line hosts.
bool isApiLineHost(const QUrl& url);

// Resolves a call's address: `url` unchanged when it contains "http:" or
// "https:" anywhere, else apiBaseURL() followed directly by `url`.
QString resolveApiAddress(const QString& url);
