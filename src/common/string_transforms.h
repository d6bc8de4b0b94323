#pragma once

// Transformations of text. Functions taking QString& change the text in
// place; the others give a new value. Characters are grapheme clusters.

#include <QString>
#include <QStringList>
#include <optional>

// Without white space and newlines at both ends.
QString trimmed(const QString& text);
void trim(QString& text);
// Every space (U+0020) and line feed (U+000A) removed.
QString withoutBlank(const QString& text);
QString reversedString(const QString& text);
void reverse(QString& text);
// "hello big world" → "helloBigWorld", "Hello" → "hello".
QString camelCased(const QString& text);
void firstCharacterUppercased(QString& text);
// Diacritics folded away ("Café" → "Cafe").
QString latinized(const QString& text);
// Chinese characters as toneless Latin syllables separated by spaces
// ("中国" → "zhong guo").
QString chineseToPinyin(const QString& text);
// Lines without their terminators (LF, CR, CR LF, U+0085, U+2028, U+2029).
QStringList lines(const QString& text);
// The pieces between blanks, newlines and punctuation, empty pieces dropped.
QStringList words(const QString& text);
// A character with the highest count, spaces and line feeds not counted
// (of equally frequent ones, the first to appear); nothing when none is left.
std::optional<QString> mostCommonCharacter(const QString& text);
// Only the characters "0" to "9", in order.
QString digits(const QString& text);
// Removes the first occurrence of the other text, if any.
void removeSubString(QString& text, const QString& other);
QString removingPrefix(const QString& text, const QString& prefix);
QString removingSuffix(const QString& text, const QString& suffix);
// The text repeated count times; empty when count is below 1.
QString repeating(const QString& text, qsizetype count);
QString repeated(const QString& text, qsizetype times);
// When 0 < length < character count: the first length characters followed by
// the trailing text; otherwise no change.
void truncate(QString& text, qsizetype toLength, const std::optional<QString>& trailing = std::nullopt);
// The application's translation of the text as key from the named table
// (the key itself when there is none).
QString localized(const QString& text, const QString& tableName = QStringLiteral("Localizable"),
                  const QString& comment = QString());
