#include "vectors.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cctype>

namespace vectors {

QString root() {
    static const QString found = [] {
        const QString overridden = qEnvironmentVariable("TOLKARO_CRYPTO_VECTORS");
        const QStringList candidates = {overridden, QStringLiteral("/usr/lib/python3/dist-packages/cryptography_vectors"),
                                        QStringLiteral("/usr/share/python3-cryptography-vectors")};
        for (const QString& candidate : candidates) {
            if (!candidate.isEmpty() && QDir(candidate).exists(QStringLiteral("ciphers"))) {
                return candidate;
            }
        }
        return QString();
    }();
    return found;
}

namespace {
std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}
std::string upper(std::string text) {
    for (char& c : text) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}
} // namespace

std::vector<Record> withCarry(const std::vector<Record>& records, const std::string& key) {
    std::vector<Record> merged;
    Record carry;
    for (const Record& record : records) {
        if (!record.count(key)) {
            for (const auto& [name, value] : record) {
                carry[name] = value;
            }
            continue;
        }
        Record full = carry;
        for (const auto& [name, value] : record) {
            full[name] = value;
        }
        merged.push_back(full);
    }
    return merged;
}

std::vector<Record> load(const QString& relativePath, const std::string& firstKey) {
    QFile file(root() + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    std::vector<Record> records;
    Record section;
    Record current;
    auto flush = [&] {
        if (!current.empty()) {
            Record merged = section;
            for (auto& [key, value] : current) {
                merged[key] = value;
            }
            records.push_back(merged);
            current.clear();
        }
    };
    while (!file.atEnd()) {
        const std::string line = trimmed(file.readLine().toStdString());
        if (line.empty()) {
            flush();
            continue;
        }
        if (line.find('=') == std::string::npos && line[0] != '[' && line[0] != '#') {
            current[upper(line)] = ""; // a flag such as "FAIL"
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            flush();
            const std::string inner = line.substr(1, line.find(']') - 1);
            if (inner.find('=') == std::string::npos) {
                section["SECTION"] = trimmed(inner);
                continue;
            }
            // "[A = 1]" or "[A = 1, B = 2]"
            std::size_t start = 0;
            while (start <= inner.size()) {
                const auto comma = inner.find(',', start);
                const std::string part = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                const auto eq = part.find('=');
                if (eq != std::string::npos) {
                    section[upper(trimmed(part.substr(0, eq)))] = trimmed(part.substr(eq + 1));
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            continue;
        }
        const auto eq = line.find('=');
        const std::string key = upper(trimmed(line.substr(0, eq)));
        if ((!firstKey.empty() && key == firstKey) || current.count(key)) {
            flush();
        }
        current[key] = trimmed(line.substr(eq + 1));
    }
    flush();
    return records;
}

QByteArray hex(const std::string& text) {
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

QByteArray fromHex(const QByteArray& text) { return QByteArray::fromHex(text); }

std::string toHex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

} // namespace vectors
