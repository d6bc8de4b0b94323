#pragma once

// Characters and slices of text by position. Positions count user-perceived
// characters (grapheme clusters) from 0. Functions taking QString& change the
// text in place.

#include <QString>
#include <optional>

// The character at the position; nothing when it is negative or not below the
// character count.
std::optional<QString> subscriptSafe(const QString& text, qsizetype safe);
// The character at the position, which must lie within the text (an empty
// text is given for a position outside it).
QString subscriptOffset(const QString& text, qsizetype offset);
std::optional<QString> firstString(const QString& text);
std::optional<QString> lastString(const QString& text);

// The slice that starts at max(from, 0) and runs (to - from) characters;
// nothing when its start or end lies beyond the end of the text, or to < from.
// A negative from keeps the distance, so the slice runs past to.
std::optional<QString> substringTo(const QString& text, qsizetype from, qsizetype to);
// As substringTo, running (through - from + 1) characters.
std::optional<QString> substringThrough(const QString& text, qsizetype from, qsizetype through);
// length characters from from (fewer at the end of the text); nothing when
// from or length is negative or from is not below the character count.
std::optional<QString> slicing(const QString& text, qsizetype from, qsizetype length);

// In place: the text becomes slicing(from, length) when that gives a text.
void sliceLength(QString& text, qsizetype from, qsizetype length);
// In place: the text becomes substringTo(from, to) when to >= from and that
// gives a text.
void sliceTo(QString& text, qsizetype from, qsizetype to);
// In place: the text from the position to its end, when the position lies
// within the text.
void sliceAt(QString& text, qsizetype at);
