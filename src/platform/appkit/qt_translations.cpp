#include "platform/appkit/qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace ui {

namespace {

// The words Qt shows that its Simplified Chinese catalogue has no entry for.
class MissingQtWords : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        struct Word {
            const char* context;
            const char* english;
            const char* chinese;
        };
        static const Word words[] = {
            // The file dialog's type column for a folder, and for the root of the file system.
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
        };
        if (!context || !sourceText) return {};
        for (const Word& word : words)
            if (qstrcmp(context, word.context) == 0 && qstrcmp(sourceText, word.english) == 0)
                return QString::fromUtf8(word.chinese);
        return {};
    }
};

// The dialog's list with its size and date columns written in the default
// locale; everything else (names, types, sorting, which compares the files'
// own sizes and times) is the dialog's model's.
class ProgramLocaleFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case sizeColumn:
            if (files->isDir(file)) break;
            // Base 1024, as the dialog counted, with the units the locale
            // has words for ("kB", "MB"; it has none for "KiB").
            return QLocale().formattedDataSize(files->size(file), 2, QLocale::DataSizeTraditionalFormat);
        case modifiedColumn: {
            const QDateTime modified = files->lastModified(file);
            if (!modified.isValid()) break;
            return QLocale().toString(modified, QLocale::ShortFormat);
        }
        default: break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    // QFileSystemModel's columns.
    static constexpr int sizeColumn = 1;
    static constexpr int typeColumn = 2;
    static constexpr int modifiedColumn = 3;
};

// The dialog sizes its type and date columns for English samples, which are
// narrower than Chinese type names and dates: "纯文本文档" and every date
// showed cut short. Each is widened to a long text of its kind, never
// narrowed where the user (or a width the dialog kept) made it wider.
void widenColumnsForChinese(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    const QFontMetrics metrics(list->font());
    // The item's margins on both sides and room for the sort arrow of a header.
    const int padding = metrics.horizontalAdvance(QLatin1Char('M')) * 3;
    const QString longestDate =
        QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    const struct {
        int column;
        QString sample;
    } columns[] = {
        {ProgramLocaleFileDetails::typeColumn, QStringLiteral("OpenDocument 文本文档")},
        {ProgramLocaleFileDetails::modifiedColumn, longestDate},
    };
    for (const auto& [column, sample] : columns)
        header->resizeSection(column, std::max(header->sectionSize(column), metrics.horizontalAdvance(sample) + padding));
}

}  // namespace

QStringList installQtTranslations(QObject* owner) {
    // qtbase: widgets and dialogs (the file dialog, text fields' menus, the
    // buttons every dialog shares); qtwebengine: the web views' menus.
    static const char* const catalogues[] = {"qtbase_zh_CN", "qtwebengine_zh_CN"};
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList missing;
    for (const char* name : catalogues) {
        auto* translator = new QTranslator(owner);
        if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        missing << QString::fromLatin1(name);
    }
    QCoreApplication::installTranslator(new MissingQtWords(owner));
    if (!missing.isEmpty())
        qWarning().noquote() << "Qt's own texts stay untranslated: no" << missing.join(QStringLiteral(", ")) << "in"
                             << folder;
    return missing;
}

void useProgramLocale() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

void showFileDetailsInProgramLocale(QFileDialog& dialog) {
    dialog.setProxyModel(new ProgramLocaleFileDetails(&dialog));
    widenColumnsForChinese(dialog);
}

}  // namespace ui
