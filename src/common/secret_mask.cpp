/*
 * Replaces secrets, found by key name, and picture data, found by content, in values meant for the
 * log. Both JSON walks are recursive and build a new value, leaving the argument untouched. Text
 * that parses as an object or array takes the JSON walk; other text goes through four pattern
 * replacements in turn. JSON keys and text patterns share kSecretNamePattern, so a change to its
 * word list affects both.
 */
#include "common/secret_mask.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "common/json_helpers.h"

namespace {

// A word character run that ends with a secret word, for use inside patterns.
const QString kSecretNamePattern = QStringLiteral(
    "[A-Za-z0-9_.-]*(?:password|passwd|pwd|token|code|validate|key|secret|authorization)");

// The anchors make the whole key count, so "login_token" is secret but "token_count" is not.
const QRegularExpression& secretKeyExpression() {
    static const QRegularExpression expression(
        QStringLiteral("^") + kSecretNamePattern + QStringLiteral("$"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

}  // namespace

bool isSecretKey(const QString& key) {
    return secretKeyExpression().match(key).hasMatch();
}

nlohmann::json maskSecrets(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json masked = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A secret value is replaced without descending into it: {"token": {"id": 7}} becomes
            // {"token": "***"}.
            masked[it.key()] = isSecretKey(QString::fromStdString(it.key()))
                                   ? nlohmann::json(kMaskedSecret)
                                   : maskSecrets(it.value());
        }
        return masked;
    }
    if (value.is_array()) {
        nlohmann::json masked = nlohmann::json::array();
        for (const nlohmann::json& element : value) {
            masked.push_back(maskSecrets(element));
        }
        return masked;
    }
    return value;
}

QString maskSecrets(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const nlohmann::json parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    // Text such as 42 parses to a bare scalar, which has no keys, so it goes on to the patterns.
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) {
        return jsonString(maskSecrets(parsed));
    }

    // Group 1 keeps the name and colon; the value is a quoted string or a run up to a comma,
    // closing bracket or space. The replacement is quoted either way, so "code": 1234 becomes
    // "code": "***".
    static const QRegularExpression quotedMember(
        QStringLiteral("(\"") + kSecretNamePattern +
            QStringLiteral("\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // The value ends at the next delimiter, which stays in place: "?login_token=abc&x=1" becomes
    // "?login_token=***&x=1".
    static const QRegularExpression pair(
        QStringLiteral("((?:^|[?&;,\\s])") + kSecretNamePattern + QStringLiteral("=)[^&#;,\\s]*"),
        QRegularExpression::CaseInsensitiveOption);
    // Bearer is matched along with the value, because \S+ alone would take that word and stop
    // before the credential.
    static const QRegularExpression header(
        QStringLiteral("((?:^|\\s)") + kSecretNamePattern + QStringLiteral(":\\s*)(?:Bearer\\s+)?\\S+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',}]+"),
                                           QRegularExpression::CaseInsensitiveOption);

    const QString mask = QString::fromLatin1(kMaskedSecret);
    QString masked = text;
    masked.replace(quotedMember, QStringLiteral("\\1\"") + mask + QLatin1Char('"'));
    masked.replace(pair, QStringLiteral("\\1") + mask);
    masked.replace(header, QStringLiteral("\\1") + mask);
    masked.replace(bearer, QStringLiteral("\\1") + mask);
    return masked;
}

namespace {

// A "data:" prefix is enough at any length. Otherwise one character outside the base64 set, which
// here includes the URL-safe variants and line breaks, rules the text out.
bool looksLikePictureData(const std::string& text) {
    if (text.rfind("data:", 0) == 0) return true;
    constexpr std::size_t kShortest = 256;
    if (text.size() < kShortest) return false;
    for (const char c : text) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=' || c == '\r' || c == '\n' || c == '-' || c == '_';
        if (!base64) return false;
    }
    return true;
}

}  // namespace

nlohmann::json elidePictureData(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json elided = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) elided[it.key()] = elidePictureData(it.value());
        return elided;
    }
    if (value.is_array()) {
        nlohmann::json elided = nlohmann::json::array();
        for (const nlohmann::json& element : value) elided.push_back(elidePictureData(element));
        return elided;
    }
    if (value.is_string() && looksLikePictureData(value.get_ref<const std::string&>())) {
        return "<picture data: " + std::to_string(value.get_ref<const std::string&>().size()) + " characters>";
    }
    return value;
}

// A long base64 value under a secret key ends up as "***", without its length.
nlohmann::json loggableJson(const nlohmann::json& value) { return elidePictureData(maskSecrets(value)); }
