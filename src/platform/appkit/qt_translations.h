#pragma once

#include <QStringList>

class QFileDialog;
class QObject;

namespace ui {

// Qt draws some words itself: the file dialog's labels, buttons and
// questions, a text field's context menu, a web page's context menu. The
// program speaks Chinese whatever the system's language, so Qt's own
// catalogues (Debian's qt6-translations-l10n) are loaded for Simplified
// Chinese always, not for the system's locale, and installed on the
// application for as long as `owner` lives (the application itself, in the
// program), together with the program's own words for the few texts those
// catalogues lack (the file dialog's "Folder"). Call once the QApplication
// exists; returns the catalogues that could not be loaded (a missing
// package: Qt's words then stay English, which is said once in the log).
QStringList installQtTranslations(QObject* owner);

// Makes Simplified Chinese (China) the locale Qt formats by when it is not
// told another, whatever the system's: the file types' names (the system's
// MIME database keeps them in every language), dates, numbers and sizes Qt
// shows in its own widgets. The program's own texts do not depend on it.
// Call before the first window.
void useProgramLocale();

// Qt's file dialog lists sizes and dates in the system's locale, not the
// default one (an English "15 Dec 2026 03:21" and "12.06 KiB" under
// LANG=C.UTF-8): this shows them in the default locale, as the rest of the
// program does ("2026/12/15 03:21", "12.06 kB"). Call before the dialog is
// shown.
void showFileDetailsInProgramLocale(QFileDialog& dialog);

}  // namespace ui
