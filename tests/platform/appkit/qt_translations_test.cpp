#include "platform/appkit/qt_translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QStyle>
#include <QFontMetrics>
#include <QTreeView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/appkit/open_panel.h"
#include "platform/appkit/save_panel.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"

// The words Qt draws itself are Chinese, as the program's are: the save
// panel (a QFileDialog, not the desktop's, as the program shows it) and the
// context menu of its text fields, read as a user meets them. Translations
// are installed for the test's span only, as the program installs them at
// start.
namespace {

class QtTranslations : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ui::installQtTranslations(owner.get()), QStringList()); }
    void TearDown() override { owner.reset(); }  // takes the translators away again

    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

// Texts as UTF-8, for failures a reader can read.
std::string u8(const QString& text) { return text.toStdString(); }
std::string u8(const QStringList& texts) { return texts.join(QStringLiteral(" | ")).toStdString(); }

// The texts of a dialog's buttons, in order.
QStringList buttonTexts(const QDialogButtonBox* box) {
    QStringList texts;
    for (const QAbstractButton* button : box->buttons()) texts << button->text();
    return texts;
}

// Runs `look` on the modal widget of type T once it is up (polled from the
// event loop that shows it).
template <class T>
void whenShown(std::function<void(T*)> look) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        auto* shown = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        look(shown);
    });
    poll->start(10);
}

TEST_F(QtTranslations, TheSavePanelSpeaksChineseAndAsksInChineseBeforeReplacingAFile) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("1700000000.wav"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // As the history's export asks for a place.
    auto panel = ui::SavePanel::savePanel();
    panel->directoryURL = dir.path();
    panel->nameFieldStringValue = QStringLiteral("1700000000.wav");
    panel->allowedFileTypes = {QStringLiteral("wav")};
    panel->allowsOtherFileTypes = true;
    panel->canCreateDirectories = true;

    struct Seen {
        QString title, lookIn, fileName, fileType;
        QStringList buttons;
        QString question;
        QStringList questionButtons;
    } seen;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        seen.title = dialog->windowTitle();
        seen.lookIn = dialog->labelText(QFileDialog::LookIn);
        seen.fileName = dialog->labelText(QFileDialog::FileName);
        seen.fileType = dialog->labelText(QFileDialog::FileType);
        const auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        seen.buttons = buttonTexts(box);
        // Saving over the file that is there: the dialog asks first.
        whenShown<QMessageBox>([&, dialog](QMessageBox* question) {
            seen.question = question->text();
            const auto* questionBox = question->findChild<QDialogButtonBox*>();
            if (questionBox) seen.questionButtons = buttonTexts(questionBox);
            question->button(QMessageBox::No)->click();
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        box->button(QDialogButtonBox::Save)->click();
    });
    EXPECT_EQ(panel->runModal(), ui::ModalResponse::cancel);

    // As Qt's Simplified Chinese catalogue words them.
    EXPECT_EQ(u8(seen.title), "另存为");
    EXPECT_EQ(u8(seen.lookIn), "查找范围：");
    EXPECT_EQ(u8(seen.fileName), "文件名称(&N)：");
    EXPECT_EQ(u8(seen.fileType), "文件类型：");
    EXPECT_EQ(u8(seen.buttons), "保存(&S) | 取消");
    EXPECT_EQ(u8(seen.question), "1700000000.wav 已存在。\n您想要替换它吗？");
    EXPECT_EQ(u8(seen.questionButtons), "是(&Y) | 否(&N)");
}

// A menu's actions as a user sees them.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

// Right-clicks `editor` and reads the menu that comes up.
QStringList contextMenuOf(QWidget* editor) {
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll.stop();
        texts = actionTexts(menu);
        menu->close();
    });
    poll.start(10);
    const QPoint at(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor, &click);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 5000)) << "no menu came up";
    return texts;
}

TEST_F(QtTranslations, ATextFieldsContextMenuSpeaksChinese) {
    ui::Window window(ui::Rect(0, 0, 400, 200), ui::StyleMask::titled);
    ui::TextField* field = ui::TextField::textFieldWithString(QStringLiteral("会议纪要"));
    field->setFrame(ui::Rect(10, 10, 300, 30));
    auto* box = new ui::TextView(ui::Rect(10, 60, 300, 100));
    box->setString(QStringLiteral("会议纪要"));
    window.contentView()->addSubview(field);
    window.contentView()->addSubview(box);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(field->editor());
    ASSERT_TRUE(box->editor());

    const char* const expected = "撤消(&U) | 重做(&R) | 剪切(&T) | 复制(&C) | 粘贴(&P) | 删除 | 全选";
    EXPECT_EQ(u8(contextMenuOf(field->editor())), expected) << "a one-line field";
    EXPECT_EQ(u8(contextMenuOf(box->editor()->viewport())), expected) << "a box of several lines";
}

// ---- the file list's sizes, types and dates -------------------------------
//
// The system's locale is read once per process, so each locale is a child
// run of this executable (FileListChild below) with LANG set; it writes what
// the open panel lists, one line per file ("name | size | type | date"),
// after a line of the list's column titles.

constexpr char kFileListOutput[] = "TOLKARO_FILE_LIST_OUTPUT";

// The file's (or folder's) times set to a known local minute.
void setModified(const QString& path, const QDateTime& when) {
    const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

TEST(FileListChild, WritesWhatTheOpenPanelLists) {
    const QString output = qEnvironmentVariable(kFileListOutput);
    if (output.isEmpty())
        GTEST_SKIP() << "runs only as the child of FileList.SizesTypesAndDatesAreChineseWhateverTheSystemsLocale";
    QObject owner;
    ASSERT_EQ(ui::installQtTranslations(&owner), QStringList());
    ui::useProgramLocale();

    QTemporaryDir dir;
    const QDateTime modified(QDate(2026, 12, 15), QTime(3, 21));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("录音")));
    const struct {
        const char* name;
        QByteArray content;
    } files[] = {
        // A PNG's signature, then filler: 12,345 bytes.
        {"a.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(12345 - 8, '\0')},
        {"b.txt", QByteArray(100, 'x')},
    };
    for (const auto& file : files) {
        QFile out(dir.filePath(QString::fromUtf8(file.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(file.content), file.content.size());
        out.close();
        setModified(out.fileName(), modified);
    }
    setModified(dir.filePath(QStringLiteral("录音")), modified);

    QStringList lines;
    auto panel = ui::OpenPanel::openPanel();
    panel->directoryURL = dir.path();
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        // The detailed list, as the dialog's list shows it once the
        // files' details have come in from its reader thread.
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(list);
        const QAbstractItemModel* model = list->model();
        const auto text = [&](int row, int column) {
            return model->index(row, column, list->rootIndex()).data().toString();
        };
        const bool complete = QTest::qWaitFor(
            [&] {
                if (model->rowCount(list->rootIndex()) != 3) return false;
                for (int row = 0; row < 3; ++row)
                    if (text(row, 2).isEmpty() || text(row, 3).isEmpty()) return false;
                return true;
            },
            10000);
        EXPECT_TRUE(complete) << "the list did not fill";
        QStringList titles;
        for (int column = 0; column < model->columnCount(list->rootIndex()); ++column)
            titles << model->headerData(column, Qt::Horizontal).toString();
        lines << titles.join(QStringLiteral(" | "));
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
            lines << QStringList{text(row, 0), text(row, 1), text(row, 2), text(row, 3)}.join(QStringLiteral(" | "));
        // The details that would show cut short ("纯…档"): wider than their
        // column less the item's margins on both sides.
        const QFontMetrics metrics(list->font());
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        QStringList cut;
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
            for (int column = 1; column <= 3; ++column)
                if (metrics.horizontalAdvance(text(row, column)) + margins > list->header()->sectionSize(column))
                    cut << text(row, column);
        lines << QStringLiteral("cut short: ") + cut.join(QStringLiteral(", "));
        dialog->reject();
    });
    EXPECT_EQ(panel->runModal(), ui::ModalResponse::cancel);
    QFile out(output);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
}

TEST(FileList, SizesTypesAndDatesAreChineseWhateverTheSystemsLocale) {
    for (const char* lang : {"C.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(lang);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("list.txt"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
        environment.insert(QString::fromLatin1(kFileListOutput), output);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FileListChild.WritesWhatTheOpenPanelLists")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                       << child.readAllStandardError().toStdString();
        QFile list(output);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the child wrote nothing";
        QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(u8(lines.takeFirst()), "名称 | 体积 | 类型 | 修改日期");
        EXPECT_EQ(u8(lines.takeLast()), "cut short: ");
        lines.sort();
        // Sizes counted in 1024s, as the dialog counts them, in the units
        // Chinese has for them; dates as Chinese writes them.
        EXPECT_EQ(u8(lines), "a.png | 12.06 kB | PNG 图像 | 2026/12/15 03:21 | "
                             "b.txt | 100 字节 | 纯文本文档 | 2026/12/15 03:21 | "
                             "录音 |  | 文件夹 | 2026/12/15 03:21");
    }
}

}  // namespace
