#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace crypto_detail {

// Base64 as PEM bodies carry it. Reading skips every character outside the
// alphabet and fails only when the rest is not Base64; writing breaks lines
// at 64 characters with no line feed after the last.
std::optional<QByteArray> readPemBase64(const QString& body);
QString writePemBase64(const QByteArray& bytes);

} // namespace crypto_detail
