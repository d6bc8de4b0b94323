#include "ai/chat_text.h"

QString escapeForJS(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    escaped.remove(u'\r');
    escaped.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    escaped.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return escaped;
}

std::optional<qint64> parseDecimalInteger(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const int start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (int i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = (text[0] == u'+' ? text.mid(1) : text).toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}
