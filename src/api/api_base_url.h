#pragma once

#include <QString>
#include <QUrl>

// The current REST base: "https://" followed by the chosen server line's host,
// with no trailing slash. It starts on the default API host of
// ServiceEndpoints and is not stored across launches; the server-line chooser
// replaces it. Every call reads it once, when it starts. Main thread only.
QString& apiBaseURL();

// True when `url` is an HTTPS or HTTP address on the host of apiBaseURL() (the
// chosen server line) or on the default API host: the only hosts that get
// the login token. Probes of other lines and outside services go without it.
bool isApiLineHost(const QUrl& url);

// Resolves a call's address: `url` unchanged when it contains "http:" or
// "https:" anywhere, else apiBaseURL() followed directly by `url`.
QString resolveApiAddress(const QString& url);
