#include "platform/appkit/qt_translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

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

}  // namespace
