#include "shell/store_write_alerts.h"

#include "common/log_levels.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/view.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFileInfo>

#include <map>
#include <memory>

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

// What becomes of the changes and what the user may do; a restart is asked
// for only where nothing else brings the store back.
QString whatToDo(Defaults::WriteProblem problem) {
    switch (problem) {
    case Defaults::WriteProblem::readOnly:
        return QStringLiteral("本次运行中的更改（设置、会话的句子）只保留到退出程序为止；此前已保存的内容不受影响。"
                              "请让该文件夹可以写入后重新启动本程序。");
    case Defaults::WriteProblem::diskFull:
        return QStringLiteral("本次运行中的更改（设置、会话的句子）暂存在内存中，腾出磁盘空间后会自动保存，无需重新启动；"
                              "在此之前退出程序，尚未保存的更改会丢失。此前已保存的内容不受影响。请清理磁盘空间。");
    case Defaults::WriteProblem::busy:
        return QStringLiteral("本次运行中的更改（设置、会话的句子）暂存在内存中，另一个程序放开设置文件后会自动保存，"
                              "无需重新启动；在此之前退出程序，尚未保存的更改会丢失。此前已保存的内容不受影响。");
    case Defaults::WriteProblem::failed:
        break;
    }
    return QStringLiteral("本次运行中的更改（设置、会话的句子）只保留到退出程序为止；此前已保存的内容不受影响。"
                          "请检查磁盘后重新启动本程序。");
}

// A lock or a full disk passes and the store then writes what it keeps; a
// read-only folder or a failed write holds for the rest of the run.
bool passes(Defaults::WriteProblem problem) {
    return problem == Defaults::WriteProblem::diskFull || problem == Defaults::WriteProblem::busy;
}

// One box per kind of problem: news of a problem replaces the box shown
// for it (the same lock or full disk told by a session and by the store),
// and the boxes that say the store cannot save are taken away once the
// store wrote everything.
struct ShownBox {
    std::shared_ptr<ui::Alert> alert;
    bool problem = true; // false: the news that it was saved after all
};

std::map<Defaults::WriteProblem, ShownBox>& shownBoxes() {
    static std::map<Defaults::WriteProblem, ShownBox> boxes;
    return boxes;
}

void showFor(Defaults::WriteProblem problem, const std::shared_ptr<ui::Alert>& alert, bool isProblem) {
    ShownBox& box = shownBoxes()[problem];
    if (box.alert)
        box.alert->close();
    box = {alert, isProblem};
    alert->show();
}

// A problem that holds for the rest of the run: the boxes that promise the
// changes are saved once a lock or a full disk passes no longer hold.
void closePromisesOfSaving() {
    auto& boxes = shownBoxes();
    for (auto it = boxes.begin(); it != boxes.end();) {
        if (passes(it->first) && it->second.problem) {
            it->second.alert->close();
            it = boxes.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<ui::Alert> sessionNotSavedAlert(const QString& recordingPath) {
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("本次会话的句子未能保存");
    // The store gave the sentences up for this run: nothing temporary about it.
    alert->informativeText =
        QStringLiteral("设置和会话记录无法写入磁盘，历史记录中没有本次会话的全部句子。") +
        (recordingPath.isEmpty()
             ? QStringLiteral("本次会话没有留下录音。")
             : QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(recordingPath));
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    return alert;
}

} // namespace

void closeStoreWriteProblems() {
    auto& boxes = shownBoxes();
    for (auto it = boxes.begin(); it != boxes.end();) {
        if (it->second.problem) {
            it->second.alert->close();
            it = boxes.erase(it);
        } else {
            ++it;
        }
    }
}

void showStoreWriteProblem(Defaults::WriteProblem problem, const QString& detail) {
    const QString file = QDir::toNativeSeparators(Defaults::shared().filePath());
    // The database's own words go to the log only; the user reads the
    // cause in the program's words.
    printWarning({QStringLiteral("设置无法保存:"), file, detail});
    auto alert = ui::Alert::alert();
    alert->messageText =
        passes(problem) ? QStringLiteral("设置和会话记录暂时无法保存") : QStringLiteral("设置和会话记录无法保存");
    alert->informativeText = whyOf(problem) + QStringLiteral("\n") + whatToDo(problem) + QStringLiteral("\n\n文件：") + file;
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    if (!passes(problem))
        closePromisesOfSaving();
    // It asks nothing of the user: a running session's window keeps taking
    // clicks while it shows.
    showFor(problem, alert, true);
}

void showSessionNotSaved(ui::View* page, const QString& recordingPath) {
    sessionNotSavedAlert(recordingPath)->beginSheetModalForWindow(page ? page->window() : nullptr, {});
}

namespace {

// In place of the box of the problem that held it back.
void showSessionSaved(Defaults::WriteProblem problem) {
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("本次会话的句子已保存");
    alert->informativeText = QStringLiteral("之前暂时无法写入磁盘的会话句子，现已全部保存到历史记录中。");
    alert->alertStyle = ui::AlertStyle::informational;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    showFor(problem, alert, false);
}

} // namespace

void showSessionSaveState(ui::View* page, const QString& recordingPath, const QString& listName,
                          const QString& fileName) {
    using State = Defaults::ElementWriteState;
    const auto state = [listName, fileName] { return Defaults::shared().lastElementWrite(listName, fileName); };
    const State now = state();
    if (now == State::onDisk || now == State::missing)
        return;
    if (now == State::notWritten) {
        showSessionNotSaved(page, recordingPath);
        return;
    }
    // Kept by the store, which writes it as soon as the disk takes it.
    const std::optional<Defaults::WriteProblem> problem = Defaults::shared().lastElementProblem(listName, fileName);
    auto alert = ui::Alert::alert();
    alert->messageText = QStringLiteral("本次会话的句子尚未保存");
    alert->informativeText =
        (problem == Defaults::WriteProblem::diskFull
             ? QStringLiteral("磁盘空间已满。本次会话的句子暂存在内存中，腾出磁盘空间后会自动保存，届时会再次提示。")
             : QStringLiteral("设置文件正被另一个程序占用。本次会话的句子暂存在内存中，另一个程序放开设置文件后会自动保存，"
                              "届时会再次提示。")) +
        QStringLiteral("在此之前退出本程序，这些句子会丢失。") +
        (recordingPath.isEmpty() ? QString() : QStringLiteral("\n录音已保留在：\n") + QDir::toNativeSeparators(recordingPath));
    alert->alertStyle = ui::AlertStyle::warning;
    alert->addButtonWithTitle(QStringLiteral("确定"));
    const Defaults::WriteProblem kind = problem.value_or(Defaults::WriteProblem::busy);
    showFor(kind, alert, true);
    // Told again once the store wrote it (or gave it up).
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto* watch = new QTimer(app);
    watch->setInterval(200);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, state, recordingPath, kind] {
        const State later = state();
        if (later == State::waiting || later == State::queued)
            return;
        watch->deleteLater();
        watch->stop();
        if (later == State::onDisk)
            showSessionSaved(kind);
        else if (later == State::notWritten)
            showSessionNotSaved(nullptr, recordingPath);
    });
    watch->start();
}
