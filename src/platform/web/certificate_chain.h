#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace web {

// Whether `chain` (leaf first, then intermediates) verifies up to one of
// `authorities` alone (not the system's roots) and its leaf is valid for
// `host` (a name or an IP address), at the current time.
bool chainVerifies(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& authorities,
                   const QString& host);

}  // namespace web
