/*
 * Builds the client's endpoint settings in layers: built-in defaults, then the JSON file, then the
 * environment. Both later layers go through set(), which finds the key's row in kSettings, trims
 * and checks the value and writes it through the row's member pointer. A refused value leaves the
 * earlier layer's value in place and adds an entry to problems. The TLS part adds the certificates
 * of extraCaFile to the default configuration, reading them through a cache shared by the process.
 */
#include "api/service_endpoints.h"

#include "common/json_helpers.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Chooses the check made by isValid. Only optionalHost, path and prefix accept an empty value; a
// host or segment cannot be blanked by the file or the environment.
enum class Kind { host, optionalHost, path, prefix, segment };

// The pointer to member lets one row serve any ServiceEndpoints object, for writing in set() and
// reading in toJson(). A new setting needs both a member and a row: without the row, neither the
// file nor the environment can reach it, and keys() leaves it out.
struct Setting {
    const char* key;
    QString ServiceEndpoints::*field;
    Kind kind;
};

// One row per setting: the file key, the environment name derived from it and
// the validation all come from here.
const Setting kSettings[] = {
    {"apiHost", &ServiceEndpoints::apiHost, Kind::host},
    {"lineListHost", &ServiceEndpoints::lineListHost, Kind::host},
    {"translationHost", &ServiceEndpoints::translationHost, Kind::host},
    {"translationAltHost", &ServiceEndpoints::translationAltHost, Kind::host},
    {"aiAnswerHost", &ServiceEndpoints::aiAnswerHost, Kind::host},
    {"shareHost", &ServiceEndpoints::shareHost, Kind::host},
    {"sharingHost", &ServiceEndpoints::sharingHost, Kind::host},
    {"roomHost", &ServiceEndpoints::roomHost, Kind::host},
    {"sharePageHost", &ServiceEndpoints::sharePageHost, Kind::host},
    {"speechSocketHost", &ServiceEndpoints::speechSocketHost, Kind::host},
    {"speechServiceHost", &ServiceEndpoints::speechServiceHost, Kind::optionalHost},
    {"gatewayTokenHost", &ServiceEndpoints::gatewayTokenHost, Kind::host},
    {"gatewaySocketHost", &ServiceEndpoints::gatewaySocketHost, Kind::host},
    {"gatewayInternalHost", &ServiceEndpoints::gatewayInternalHost, Kind::host},
    {"captchaHost", &ServiceEndpoints::captchaHost, Kind::host},
    {"storageHost", &ServiceEndpoints::storageHost, Kind::host},
    {"websiteHost", &ServiceEndpoints::websiteHost, Kind::host},
    {"customerChatHost", &ServiceEndpoints::customerChatHost, Kind::host},
    {"customerChatId", &ServiceEndpoints::customerChatId, Kind::segment},
    {"extraCaFile", &ServiceEndpoints::extraCaFile, Kind::path},
    {"testServerPrefix", &ServiceEndpoints::testServerPrefix, Kind::prefix},
};

const Setting* findSetting(const QString& key) {
    for (const Setting& s : kSettings) {
        // The match is case-sensitive, so "apihost" in the file is reported as unknown.
        if (key == QLatin1String(s.key)) return &s;
    }
    return nullptr;
}

bool isValid(Kind kind, const QString& value) {
    switch (kind) {
    case Kind::host:
        return isValidHost(value);
    case Kind::optionalHost:
        return value.isEmpty() || isValidHost(value);
    case Kind::path:
        return true;  // empty means "no extra authorities"
    case Kind::segment: {
        // One path segment: it is placed into an address as it stands.
        static const QRegularExpression segment(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        // Empty text fails, and so do a slash, a dot and a percent sign, so the value cannot add
        // or climb path levels.
        return segment.match(value).hasMatch();
    }
    // Only the scheme is checked; the rest of the prefix is taken as written.
    case Kind::prefix:
        return value.isEmpty() || value.startsWith(QLatin1String("http://")) ||
               value.startsWith(QLatin1String("https://"));
    }
    return false;
}

struct CaCache {
    std::mutex mutex;
    std::map<QString, QList<QSslCertificate>> byPath;
};

// A function-local static is built on the first call, so the cache is ready even when asked for
// during the start-up of other static objects.
CaCache& caCache() {
    static CaCache cache;
    return cache;
}

}  // namespace

// "name", "name:port", "1.2.3.4:port" or "[::1]:port"; no scheme, path,
// user part or spaces, so that "https://" + host is always one origin. The
// value must also make an address: a port from 1 to 65535, a name of
// labels of 1 to 63 letters, digits and inner hyphens (253 characters at
// most), a name whose last label is a number a dotted IPv4 address in plain
// decimal, and brackets around an IPv6 address. The resolver also reads
// octal ("010" is 8), hexadecimal ("0x7f") and fewer parts ("127.1"), so a
// host in any of those forms would reach another address than it seems to
// name: a last label that looks like a number in any of them asks for four
// decimal parts from 0 to 255 without leading zeros.
bool isValidHost(const QString& value) {
    // Group 1 is a name or IPv4 address, group 2 the inside of brackets and group 3 the port.
    // "[::1]:8080" leaves group 1 unset and gives "::1" and "8080".
    static const QRegularExpression shape(QStringLiteral(
        R"(^(?:([A-Za-z0-9.-]+)|\[([0-9A-Fa-f:.]+)\])(?::([0-9]{1,5}))?$)"));
    const QRegularExpressionMatch match = shape.match(value);
    if (!match.hasMatch()) return false;
    if (match.hasCaptured(3)) {
        // The pattern lets at most five digits through, so toInt cannot overflow; 0 and 70000
        // match the pattern and are refused by the range.
        const int port = match.captured(3).toInt();
        if (port < 1 || port > 65535) return false;
    }
    if (match.hasCaptured(2)) {
        QHostAddress address;
        return address.setAddress(match.captured(2)) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const QString name = match.captured(1);
    if (name.size() > 253) return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    // Empty parts are kept by split, so "a..b" and "a." each yield an empty label, which the
    // pattern refuses.
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch()) return false;
    }
    static const QRegularExpression number(QStringLiteral("^(?:[0-9]+|0[Xx][0-9A-Fa-f]*)$"));
    // Only the last label decides: "1.example" remains a name, while "127.1" enters this branch
    // and fails for having two parts.
    if (number.match(labels.last()).hasMatch()) {
        static const QRegularExpression byte(QStringLiteral("^(?:0|[1-9][0-9]{0,2})$"));
        return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](const QString& part) {
                   // The pattern refuses leading zeros but allows up to 999, hence the range test:
                   // "010" fails the first and "256" the second.
                   return byte.match(part).hasMatch() && part.toInt() <= 255;
               });
    }
    return true;
}

ServiceEndpoints& ServiceEndpoints::shared() {
    // The language makes this first load thread-safe, but changes made later through the returned
    // reference have no lock.
    static ServiceEndpoints endpoints = loadFromSystem();
    return endpoints;
}

QString ServiceEndpoints::defaultConfigPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolkaro/endpoints.json");
}

ServiceEndpoints ServiceEndpoints::loadFromSystem() {
    const QString fromEnv = qEnvironmentVariable("TOLKARO_ENDPOINTS");
    // A TOLKARO_ENDPOINTS that is set but empty counts as unset.
    return load(fromEnv.isEmpty() ? defaultConfigPath() : fromEnv,
                [](const char* name) { return qEnvironmentVariable(name); });
}

ServiceEndpoints ServiceEndpoints::load(const QString& path,
                                        const std::function<QString(const char*)>& env) {
    ServiceEndpoints endpoints;
    // A missing file is a normal case and goes unreported; one that exists but cannot be opened is
    // noted in problems.
    if (!path.isEmpty() && QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            endpoints.applyJson(file.readAll(), path);
        } else {
            endpoints.report(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        }
    }
    // An empty std::function would throw when called, so a null env simply skips this layer.
    if (env) {
        for (const Setting& s : kSettings) {
            const QByteArray name = environmentName(QLatin1String(s.key));
            const QString value = env(name.constData());
            // An empty variable cannot clear a setting made by the file. One holding only spaces
            // gets through, is trimmed by set() and does clear a setting that may be empty, such
            // as extraCaFile.
            if (!value.isEmpty()) endpoints.set(QLatin1String(s.key), value, QString::fromLatin1(name));
        }
    }
    return endpoints;
}

void ServiceEndpoints::applyJson(const QByteArray& json, const QString& origin) {
    const auto doc = parseJson(std::string_view(json.constData(), size_t(json.size())), /*allowExceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        report(QStringLiteral("%1 is not a JSON object; built-in endpoints are used").arg(origin));
        return;
    }
    for (const auto& [key, value] : doc.items()) {
        const QString name = QString::fromStdString(key);
        // Entries stand alone: a bad one is reported and skipped, and the others still apply.
        if (!value.is_string()) {
            report(QStringLiteral("%1: \"%2\" must be a text").arg(origin, name));
            continue;
        }
        set(name, QString::fromStdString(value.get<std::string>()), origin);
    }
}

bool ServiceEndpoints::set(const QString& key, const QString& value, const QString& origin) {
    const Setting* setting = findSetting(key);
    if (!setting) {
        report(QStringLiteral("%1: unknown setting \"%2\" ignored").arg(origin, key));
        return false;
    }
    // Trimming comes before the check, since the host pattern allows no spaces, and the trimmed
    // text is what gets stored.
    const QString trimmed = value.trimmed();
    if (!isValid(setting->kind, trimmed)) {
        // The last argument is the value that stays, which may come from the file when a variable
        // is refused. Passing all four to one arg() call keeps a "%1" inside a value from being
        // replaced in turn.
        report(QStringLiteral("%1: \"%2\" has an invalid value \"%3\"; kept \"%4\"")
                   .arg(origin, key, trimmed, this->*(setting->field)));
        return false;
    }
    this->*(setting->field) = trimmed;
    return true;
}

void ServiceEndpoints::report(const QString& problem) {
    problems.append(problem);
    qWarning().noquote() << "[endpoints]" << problem;
}

QByteArray ServiceEndpoints::toJson() const {
    // ordered_json keeps the order of insertion, so the output follows kSettings instead of being
    // sorted by key.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const Setting& s : kSettings) doc[s.key] = (this->*(s.field)).toStdString();
    return QByteArray::fromStdString(doc.dump(2));
}

QByteArray ServiceEndpoints::environmentName(const QString& key) {
    QByteArray name = "TOLKARO_";
    for (const QChar c : key) {
        // An underscore goes before each capital: "extraCaFile" gives TOLKARO_EXTRA_CA_FILE. The
        // endsWith test prevents a double one after the prefix if a key began with a capital.
        if (c.isUpper() && !name.endsWith('_')) name.append('_');
        name.append(c.toUpper().toLatin1());
    }
    return name;
}

QStringList ServiceEndpoints::keys() {
    QStringList list;
    for (const Setting& s : kSettings) list.append(QLatin1String(s.key));
    return list;
}

QString ServiceEndpoints::defaultApiBaseURL() const {
    return QStringLiteral("https://") + apiHost;
}

QList<QSslCertificate> ServiceEndpoints::extraCaCertificates() const {
    if (extraCaFile.isEmpty()) return {};
    CaCache& cache = caCache();
    // Held while the file is read as well, so a second thread asking for the same path waits and
    // then finds the entry instead of reading it again.
    std::lock_guard lock(cache.mutex);
    auto found = cache.byPath.find(extraCaFile);
    if (found != cache.byPath.end()) return found->second;
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning().noquote() << "[endpoints] no certificate could be read from" << extraCaFile
                             << "- only the system's authorities are trusted";
    }
    // An empty result is cached too: the warning appears once per path, and a file corrected later
    // is not seen until the process restarts.
    cache.byPath.emplace(extraCaFile, certificates);
    return certificates;
}

QSslConfiguration ServiceEndpoints::sslConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = extraCaCertificates();
    // The extra authorities are added to the default ones and do not replace them, so servers with
    // public certificates still verify.
    if (!extra.isEmpty()) config.addCaCertificates(extra);
    // Set explicitly, so verification does not depend on what the process-wide default
    // configuration says.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}
