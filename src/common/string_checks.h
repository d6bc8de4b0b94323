#pragma once

// Checks on text. Characters are user-perceived characters (grapheme
// clusters); patterns use ICU-style regular expressions searched over the
// whole text.

#include <QString>

bool isValidPhoneNumber(const QString& text);
bool isValidEmail(const QString& text);
bool isValidIP(const QString& text);
// A whole number from 1 to 65535 under the rules of toInt64().
bool isValidPort(const QString& text);
bool isValidUrl(const QString& text);
bool isValidSchemedUrl(const QString& text);
bool isValidHttpUrl(const QString& text);
bool isValidHttpsUrl(const QString& text);
bool isValidFileUrl(const QString& text);
// The pattern is found anywhere in the text; an invalid pattern gives false.
bool matches(const QString& text, const QString& pattern);
// One decimal number (current locale's decimal point), blanks around it allowed.
bool isNumeric(const QString& text);
bool isDigits(const QString& text);
bool hasLetters(const QString& text);
bool hasNumbers(const QString& text);
bool hasLettersOnly(const QString& text);
bool containEmoji(const QString& text);
bool hasChinese(const QString& text);
bool isBlank(const QString& text);
bool isNotBlank(const QString& text);
bool hasUniqueCharacters(const QString& text);
// An empty other text gives false.
bool contains(const QString& text, const QString& other, bool caseSensitive = true);
bool beginWith(const QString& text, const QString& with, bool caseSensitive = true);
bool endWith(const QString& text, const QString& with, bool caseSensitive = true);
// Non-overlapping occurrences of the other text; an empty other text gives 0.
qsizetype count(const QString& text, const QString& of, bool caseSensitive = true);
