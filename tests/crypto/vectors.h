#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <string>
#include <vector>

// Published test vectors from Debian's python3-cryptography-vectors.
namespace vectors {

// The package's root folder, or empty when it is not installed.
QString root();
// Skips the calling test (with the reason printed) when the package is absent.
#define REQUIRE_VECTORS()                                                                 \
    do {                                                                                  \
        if (vectors::root().isEmpty())                                                    \
            GTEST_SKIP() << "python3-cryptography-vectors is not installed";             \
    } while (0)

// One record: "KEY = value" lines, with the "[name = value]" section headers
// in force merged in. Keys are upper-cased; a line without "=" is a
// flag with an empty value ("FAIL").
using Record = std::map<std::string, std::string>;

// Records of a NIST-style file (blank-line separated "KEY = value" groups;
// "#" comments; "[...]" section lines). A key that appears again starts a new
// record, so files without blank lines between cases parse too.
std::vector<Record> load(const QString& relativePath, const std::string& firstKey = {});

// Files that state values once for the cases below them (a key, a nonce):
// records without `key` carry their values into the records that follow.
std::vector<Record> withCarry(const std::vector<Record>& records, const std::string& key);

QByteArray hex(const std::string& text);
QByteArray fromHex(const QByteArray& text);
std::string toHex(const QByteArray& bytes);
// Every step-th record (the first always), to keep long files quick.
template <typename T>
std::vector<T> sample(const std::vector<T>& all, std::size_t step) {
    std::vector<T> picked;
    for (std::size_t i = 0; i < all.size(); i += step) {
        picked.push_back(all[i]);
    }
    return picked;
}

} // namespace vectors
