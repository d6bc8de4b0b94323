#include "common/string_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

// The path without trailing slashes; "/" (or "///") stays "/".
QString withoutTrailingSlashes(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/')) {
        --end;
    }
    return path.left(end);
}

// Index of the dot that starts the extension of the last component, or -1.
qsizetype extensionDot(const QString& path) {
    const QString stripped = withoutTrailingSlashes(path);
    const qsizetype slash = stripped.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = stripped.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) {
        return -1;
    }
    return dot;
}

}  // namespace

QString documentPath() {
    return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
}

std::optional<QString> resourcePath(const QString& name) {
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QStringLiteral(":/") + name;
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QByteArray> resourceContentData(const QString& name) {
    const std::optional<QString> path = resourcePath(name);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QString> resourceContentString(const QString& name, QStringConverter::Encoding encoding) {
    const std::optional<QByteArray> bytes = resourceContentData(name);
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

quint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.size() < 0) {
        return 0;
    }
    return static_cast<quint64>(info.size());
}

QString lastPathComponent(const QString& path) {
    const QString stripped = withoutTrailingSlashes(path);
    if (stripped == QLatin1String("/")) {
        return stripped;
    }
    return stripped.mid(stripped.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString& path) {
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : withoutTrailingSlashes(path).mid(dot + 1);
}

QString deletingLastPathComponent(const QString& path) {
    const QString stripped = withoutTrailingSlashes(path);
    const qsizetype slash = stripped.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QString();
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return withoutTrailingSlashes(stripped.left(slash));
}

QString deletingPathExtension(const QString& path) {
    const QString stripped = withoutTrailingSlashes(path);
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? stripped : stripped.left(dot);
}

QString appendingPathComponent(const QString& path, const QString& component) {
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    }
    if (path.isEmpty()) {
        return withoutTrailingSlashes(component);
    }
    QString base = withoutTrailingSlashes(path);
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return tail.isEmpty() ? withoutTrailingSlashes(base) : withoutTrailingSlashes(base + tail);
}

QString appendingPathExtension(const QString& path, const QString& extension) {
    const QString stripped = withoutTrailingSlashes(path);
    if (stripped.isEmpty() || stripped == QLatin1String("/") || extension.contains(QLatin1Char('/'))) {
        return path;
    }
    return stripped + QLatin1Char('.') + extension;
}

QStringList pathComponents(const QString& path) {
    return path.split(QLatin1Char('/'));
}
