#pragma once

#include <QByteArray>

// The "Version" header value every request of the service carries: the
// application's version. Streamed requests send the same value.
QByteArray versionHeaderValue();
