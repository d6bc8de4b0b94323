#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

using SocketQueryItems = std::vector<std::pair<QString, QString>>;

// Builds "<scheme>://<host><path>?<name>=<value>&..." with every query name and
// value percent-encoded (only RFC 3986 unreserved characters stay as they are),
// so that a value can never add or change a query item. `host` is "host" or
// "host:port"; anything else in it (a path, a query, user info) makes the
// address invalid. No value when the address cannot be formed.
std::optional<QUrl> makeSocketUrl(const QString& scheme, const QString& host, const QString& path,
                                  const SocketQueryItems& query = {});

// The URL as sent, with the values of secret query items (keys, tokens,
// signatures) masked for diagnostic output.
QString printableSocketUrl(const QUrl& url);
