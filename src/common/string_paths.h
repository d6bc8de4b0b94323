#pragma once

// File paths held in text, and the application's bundled resources.

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <optional>

// The user's documents folder (empty when the system names none).
QString documentPath();
// The path of the bundled resource named by the text; nothing when missing.
std::optional<QString> resourcePath(const QString& name);
std::optional<QByteArray> resourceContentData(const QString& name);
std::optional<QString> resourceContentString(const QString& name,
                                             QStringConverter::Encoding encoding = QStringConverter::Utf8);
// Size in bytes of the file at the path; 0 when it is missing or unreadable.
quint64 fileSize(const QString& path);

// Path operations with the usual file-path rules: trailing slashes do not
// make a component, "/" stays "/", a leading dot does not start an extension.
QString lastPathComponent(const QString& path);
QString pathExtension(const QString& path);
QString deletingLastPathComponent(const QString& path);
QString deletingPathExtension(const QString& path);
QString appendingPathComponent(const QString& path, const QString& component);
// The text itself when no extension can be appended (empty path, "/",
// or an extension holding "/").
QString appendingPathExtension(const QString& path, const QString& extension);
// The text split at every "/", empty pieces included.
QStringList pathComponents(const QString& path);
