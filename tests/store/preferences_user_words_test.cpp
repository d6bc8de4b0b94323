// Every entry the program stores is named to the user in the user's words
// when something of it is lost: never by its raw name. The names are taken
// from the program's sources, so that an entry added without words fails
// here.

#include "store/preferences_tables.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

struct Source {
    QString path;
    QString text;
};

std::vector<Source> programSources() {
    std::vector<Source> sources;
    QDirIterator it(QStringLiteral(TOLKARO_SOURCE_DIR "/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            sources.push_back({file.fileName(), QString::fromUtf8(file.readAll())});
    }
    return sources;
}

// The file and its header or source beside it (foo.h with foo.cpp).
QString siblingsText(const std::vector<Source>& sources, const QString& path) {
    const QString stem = path.left(path.lastIndexOf(QLatin1Char('.')));
    QString text;
    for (const Source& source : sources)
        if (source.path.left(source.path.lastIndexOf(QLatin1Char('.'))) == stem)
            text += source.text;
    return text;
}

const QString kCall = QStringLiteral(R"((?:setValue|string|number|removeObject|perUserKeyName|ListElement)\(\s*)");

// Entry names the code hands the store, with where each was found:
//  - a literal given to a call by name or to a per-user key,
//  - the literal a typed key (Key, OptionalKey) is made of,
//  - a named constant given to such a call, or named as a key, in a file
//    that uses the store,
//  - the fields named "...Key" of a table of plain texts (a page's modes,
//    each storing its languages under its own names).
std::map<QString, QString> storedNames() {
    const std::vector<Source> sources = programSources();
    std::map<QString, QString> names;
    const QRegularExpression byCall(kCall + QStringLiteral(R"-(QStringLiteral\("(\w+)"\))-"));
    const QRegularExpression typedKey(QStringLiteral(
        R"-(Key(?:<[^;{}]*>)?\s+[\w:]+\(\)\s*\{\s*return\s*\{\s*(?:shared\(\)\.perUserKeyName\()?QStringLiteral\("(\w+)"\))-"));
    const QRegularExpression constant(QStringLiteral(R"-(const\s+QString\s+(\w+)\s*=\s*QStringLiteral\("(\w+)"\))-"));
    const QRegularExpression keyFields(QStringLiteral(R"(struct\s+(\w+)\s*\{([^{}]*)\};)"));
    const QRegularExpression member(QStringLiteral(R"(\b(?:QString|int|double|bool|std::\w+(?:<[^;]*>)?)\s+(\w+)\s*;)"));
    for (const Source& source : sources) {
        for (const QRegularExpression* pattern : {&byCall, &typedKey}) {
            for (const auto& match : pattern->globalMatch(source.text))
                names.emplace(match.captured(1), source.path);
        }
        const bool usesStore = source.text.contains(QLatin1String("Defaults")) ||
                               siblingsText(sources, source.path).contains(QLatin1String("Defaults"));
        for (const auto& match : constant.globalMatch(source.text)) {
            const QString name = match.captured(1);
            const QRegularExpression handed(kCall + QRegularExpression::escape(name) + QStringLiteral(R"(\b)"));
            if ((usesStore && name.endsWith(QLatin1String("Key"))) || siblingsText(sources, source.path).contains(handed))
                names.emplace(match.captured(2), source.path);
        }
        // A table of plain texts whose fields named "...Key" are entry names.
        if (!source.path.endsWith(QLatin1String(".h")) || !usesStore)
            continue;
        for (const auto& type : keyFields.globalMatch(source.text)) {
            std::vector<int> keyAt;
            int count = 0;
            bool allTexts = true;
            for (const auto& field : member.globalMatch(type.captured(2))) {
                allTexts = allTexts && field.captured(0).startsWith(QLatin1String("QString"));
                if (field.captured(1).endsWith(QLatin1String("Key")))
                    keyAt.push_back(count);
                ++count;
            }
            if (keyAt.empty() || !allTexts)
                continue;
            QString row = QStringLiteral(R"(\{\s*)");
            for (int i = 0; i < count; ++i)
                row += QStringLiteral(R"-(QStringLiteral\("([^"]*)"\)\s*)-") + (i + 1 < count ? QStringLiteral(",\\s*") : QString());
            row += QStringLiteral(R"(\})");
            const QRegularExpression rows(row);
            const QString body = siblingsText(sources, source.path);
            for (const auto& match : rows.globalMatch(body))
                for (int at : keyAt)
                    names.emplace(match.captured(at + 1), source.path + QStringLiteral(" (") + type.captured(1) +
                                                             QStringLiteral(" table)"));
        }
    }
    return names;
}

} // namespace

TEST(PreferencesUserWords, EveryEntryTheProgramStoresHasWordsOfItsOwn) {
    const std::map<QString, QString> names = storedNames();
    // The scan finds each way the program names an entry: by a call, by a
    // typed key, by a constant, by a table of a page's modes.
    for (const char* known : {"screen_x", "userInfo", "secretList", "login_token", "yysbsb_key", "yysbsize_key",
                              "historyEarlierRowsOwner", "leftTcAIModel", "rightTcSModel", "historys"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(known))) << known << " is not found in the sources";
    for (const auto& [name, where] : names) {
        const QString words = prefs::userWordsFor(name);
        EXPECT_FALSE(words.contains(name)) << name.toStdString() << " (" << where.toStdString()
                                           << ") has no words of its own: " << words.toStdString();
    }
}
