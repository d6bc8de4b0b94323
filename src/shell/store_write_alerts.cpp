#include "shell/store_write_alerts.h"

#include "common/log_levels.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/view.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString whyOf(Defaults::WriteProblem problem) {
    switch (problem) {
    case Defaults::WriteProblem::readOnly:
        return QStringLiteral("设置文件夹只能读取、不能写入（例如只读挂载，或没有写入权限）。");
    case Defaults::WriteProblem::diskFull:
        return QStringLiteral("磁盘空间已满。");
    case Defaults::WriteProblem::busy:
        return QStringLiteral("设置文件正被另一个程序占用（可能是另一个正在运行的本程序）。");
    case Defaults::WriteProblem::failed:
        break;
    }
    return QStringLiteral("写入设置文件时出错。");
}

QString whatToDo(Defaults::WriteProblem problem) {
    switch (problem) {
    case Defaults::WriteProblem::readOnly:
        return QStringLiteral("请让该文件夹可以写入后重新启动本程序。");
    case Defaults::WriteProblem::diskFull:
        return QStringLiteral("请清理磁盘空间。");
    case Defaults::WriteProblem::busy:
        return QStringLiteral("请关闭另一个程序后重新启动本程序。");
    case Defaults::WriteProblem::failed:
        break;
    }
    return QStringLiteral("请检查磁盘后重新启动本程序。");
}

} // namespace

void showStoreWriteProblem(Defaults::WriteProblem problem, const QString& detail) {
    const QString file = QDir::toNativeSeparators(Defaults::shared().filePath());
    printWarning({QStringLiteral("设置无法保存:"), file, detail});
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("设置和会话记录暂时无法保存");
    alert->informativeText = whyOf(problem) + QStringLiteral("\n本次运行中的更改（设置、会话的句子）只保留到退出程序为止；"
                                                             "此前已保存的内容不受影响。") +
                             whatToDo(problem) + QStringLiteral("\n\n文件：") + file +
                             (detail.isEmpty() ? QString() : QStringLiteral("\n原因：") + detail);
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->beginSheetModalForWindow(nullptr, {});
}

void showSessionNotSaved(ui::View* page, const QString& recordingPath) {
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("本次会话的句子未能保存");
    alert->informativeText =
        QStringLiteral("设置和会话记录暂时无法写入磁盘，历史记录中没有本次会话的全部句子。") +
        (recordingPath.isEmpty()
             ? QStringLiteral("本次会话没有留下录音。")
             : QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recordingPath));
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->beginSheetModalForWindow(page ? page->window() : nullptr, {});
}
