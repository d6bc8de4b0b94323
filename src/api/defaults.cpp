#include "api/defaults.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/translate_setting_model.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/keychain/keychain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>


namespace {

using nlohmann::json;

const QString kLoginToken = QStringLiteral("login_token");
const QString kLoginPwd = QStringLiteral("login_pwd");

void diagnostic(const QString& line) { printWarning({QStringLiteral("[Defaults]"), line}); }

std::unique_ptr<Defaults>& sharedSlot() {
    static std::unique_ptr<Defaults> slot;
    return slot;
}

std::string key(const QString& name) { return name.toStdString(); }

} // namespace

Defaults::Defaults(QString filePath, platform::Keychain& keychain)
    : m_filePath(std::move(filePath)), m_keychain(keychain) {}

Defaults::~Defaults() = default;

Defaults& Defaults::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Defaults>(defaultFilePath(), platform::Keychain::shared());
    return *slot;
}

void Defaults::setShared(std::unique_ptr<Defaults> defaults) { sharedSlot() = std::move(defaults); }

QString Defaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolkaro/preferences.json");
}

// ---- document ---------------------------------------------------------------

void Defaults::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Writing now would replace a document we could not read: keep changes
        // in memory only until the next start.
        m_diskWritable = false;
        diagnostic(QStringLiteral("cannot read %1 (%2); changes are kept for this run only")
                       .arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    json document = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    const bool valid = document.is_object() && document.contains("values") &&
                       document["values"].is_object() &&
                       (!document.contains("undecodable") || document["undecodable"].is_object());
    if (valid) {
        m_values = std::move(document["values"]);
        if (document.contains("undecodable"))
            m_undecodable = std::move(document["undecodable"]);
        return;
    }
    const QString backup = m_filePath + QStringLiteral(".corrupt-") +
                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (QFile::rename(m_filePath, backup)) {
        diagnostic(QStringLiteral("%1 is not a preferences document; kept it as %2 and started empty")
                       .arg(m_filePath, backup));
    } else {
        m_diskWritable = false;
        diagnostic(QStringLiteral("%1 is not a preferences document and could not be set aside; "
                                  "changes are kept for this run only")
                       .arg(m_filePath));
    }
}

void Defaults::save() {
    if (!m_diskWritable)
        return;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    json document = json::object();
    document["values"] = m_values;
    if (!m_undecodable.empty())
        document["undecodable"] = m_undecodable;
    const std::string text = document.dump(1);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        diagnostic(QStringLiteral("cannot write %1: %2").arg(m_filePath, file.errorString()));
    }
}

std::optional<json> Defaults::entry(const QString& name) {
    if (isSecret(name)) {
        auto value = secret(name);
        return value ? std::optional<json>(json(*value)) : std::nullopt;
    }
    load();
    auto it = m_values.find(key(name));
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

void Defaults::setEntry(const QString& name, json value) {
    if (isSecret(name)) {
        if (!value.is_string()) {
            diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
            return;
        }
        setSecret(name, QString::fromStdString(value.get<std::string>()));
        return;
    }
    load();
    m_values[key(name)] = std::move(value);
    save();
}

void Defaults::removeObject(const QString& name) {
    m_decodable.remove(name);
    if (isSecret(name)) {
        setSecret(name, std::nullopt);
        return;
    }
    load();
    if (m_values.erase(key(name)) > 0)
        save();
}

void Defaults::undecodable(const QString& name, const char* reason) {
    auto raw = entry(name);
    if (!raw || isSecret(name))
        return;
    json& kept = m_undecodable[key(name)];
    if (!kept.is_array())
        kept = json::array();
    for (const auto& original : kept) {
        if (original == *raw)
            return; // already kept
    }
    kept.push_back(*raw);
    diagnostic(QStringLiteral("\"%1\" does not decode (%2); it reads as absent and its original is kept "
                              "in the document's \"undecodable\" section")
                   .arg(name, QString::fromUtf8(reason)));
    save();
}

std::optional<json> Defaults::keptUndecodable(const QString& name) {
    load();
    auto it = m_undecodable.find(key(name));
    if (it == m_undecodable.end())
        return std::nullopt;
    return *it;
}

// ---- secrets ----------------------------------------------------------------

bool Defaults::isSecret(const QString& name) const { return name == kLoginToken || name == kLoginPwd; }

std::optional<QString> Defaults::secret(const QString& name) {
    auto cached = m_secrets.constFind(name);
    if (cached != m_secrets.constEnd())
        return *cached;
    const auto result = m_keychain.read(name);
    std::optional<QString> value;
    if (result.status == platform::Keychain::Status::ok)
        value = result.value;
    else if (result.status == platform::Keychain::Status::unavailable)
        diagnostic(QStringLiteral("keychain unavailable for \"%1\": %2").arg(name, result.error));
    m_secrets.insert(name, value);
    return value;
}

void Defaults::setSecret(const QString& name, const std::optional<QString>& value) {
    // The cache answers later reads in this run even when the keychain fails;
    // the secret is then not kept across runs, and never written to the document.
    m_secrets.insert(name, value);
    const QString error = value ? m_keychain.write(name, *value) : m_keychain.remove(name);
    if (!error.isEmpty())
        diagnostic(QStringLiteral("keychain refused \"%1\" (%2); kept for this run only").arg(name, error));
}

// ---- plain entries ----------------------------------------------------------

std::optional<QString> Defaults::string(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_string())
        return std::nullopt;
    return QString::fromStdString(raw->get<std::string>());
}

std::optional<double> Defaults::number(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_number())
        return std::nullopt;
    return raw->get<double>();
}

void Defaults::setValue(const QString& name, const QString& value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, double value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, int value) { setEntry(name, json(value)); }

// ---- per-user keys ----------------------------------------------------------

QString Defaults::perUserKeyName(const QString& base) {
    QString userId;
    if (auto profile = entry(QStringLiteral("userInfo")); profile && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string())
            userId = QString::fromStdString(id->get<std::string>());
        else if (id != profile->end() && id->is_number_integer())
            userId = QString::number(id->get<long long>());
    }
    return base + userId;
}

std::optional<QString> Defaults::integerFormOfWholeNumberId(const QString& id) {
    static const QRegularExpression wholeNumber(QStringLiteral("^(-?[0-9]+)\\.0+$"));
    const QRegularExpressionMatch match = wholeNumber.match(id);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QStringList Defaults::carryWholeNumberUserIds() {
    // Every base a per-user key name is made of.
    static const QStringList bases = {QStringLiteral("historys"), QStringLiteral("translateSetting"),
                                      QStringLiteral("imageHistorys"), QStringLiteral("docmentHistorys")};
    load();
    QStringList carried;
    bool changed = false;
    auto profile = m_values.find("userInfo");
    if (profile != m_values.end() && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string()) {
            if (auto integer = integerFormOfWholeNumberId(QString::fromStdString(id->get<std::string>()))) {
                *id = integer->toStdString();
                m_decodable.remove(QStringLiteral("userInfo"));
                changed = true;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> renames;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        for (const QString& base : bases) {
            if (!name.startsWith(base)) continue;
            if (auto integer = integerFormOfWholeNumberId(name.mid(base.size())))
                renames.emplace_back(it.key(), key(base + *integer));
        }
    }
    for (const auto& [from, to] : renames) {
        json& source = m_values[from];
        auto target = m_values.find(to);
        if (target == m_values.end()) {
            m_values[to] = std::move(source);
        } else if (target->is_array() && source.is_array()) {
            json joined = json::array();
            for (json& element : source) {
                if (std::find(target->begin(), target->end(), element) == target->end()) joined.push_back(element);
            }
            for (json& element : *target) joined.push_back(std::move(element));
            *target = std::move(joined);
        } else {
            continue;  // two different values: both stay
        }
        m_values.erase(from);
        m_decodable.remove(QString::fromStdString(from));
        m_decodable.remove(QString::fromStdString(to));
        carried << QString::fromStdString(to);
        changed = true;
    }
    if (changed) save();
    return carried;
}

Defaults::OptionalKey<TranslateSettingModel> Defaults::translateSettingKey() {
    return {shared().perUserKeyName(QStringLiteral("translateSetting"))};
}

Defaults::Key<std::vector<PictureHistoryModel>> Defaults::imageHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("imageHistorys")), {}};
}

Defaults::OptionalKey<DocumentTranslationModel> Defaults::docmentHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("docmentHistorys"))};
}
