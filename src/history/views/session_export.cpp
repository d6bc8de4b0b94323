/*
 * Runs the two exports: each prepares its data first, then asks for a place in a save panel, then
 * writes and reports. exportText() has its bytes ready before the panel opens and writes them on
 * the thread the panel answers on. exportAudio() checks the recording first, then converts it on a
 * pool thread and posts the outcome back to the main queue. Both end in reportSuccess() or
 * reportFailure(). `anchor` travels as a QPointer through these steps, since the page can close at
 * any point between them.
 */
#include "history/views/session_export.h"

#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>
#include <cmath>
#include <memory>

#include "common/print_log.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/save_panel.h"
#include "platform/audio/sound_file_export.h"
#include "shell/tip_alert_view.h"
#include "voice/recording_tool.h"

namespace session_export {

namespace {

const QString kSure = QStringLiteral("确定");

// `type` is a proposal: other extensions are let through, so the chosen path may end differently
// while the bytes written stay the same.
std::shared_ptr<ui::SavePanel> makePanel(const QString& name, const QString& type) {
    auto panel = ui::SavePanel::savePanel();
    panel->nameFieldStringValue = name;
    panel->allowedFileTypes = {type};
    panel->allowsOtherFileTypes = true;
    panel->isExtensionHidden = true;
    panel->canCreateDirectories = true;
    return panel;
}

// `message` is for the user; `detail`, a path or system error text, goes to the log only.
void reportFailure(const QPointer<ui::View>& anchor, const QString& message, const QString& detail) {
    printLog({QStringLiteral("导出失败:"), detail});
    TipAlertView::show(anchor, message, kSure);
}

// After a written file: its URL on the pasteboard, the alert a moment later.
void reportSuccess(const QString& path, const QPointer<ui::View>& anchor, const QString& message) {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(QUrl::fromLocalFile(path).toString());
    // The pasteboard is filled before this check, so a page closed meanwhile loses only its alert.
    if (!anchor) return;
    ui::MainQueue::asyncAfter(anchor, 0.25, [anchor, message] { TipAlertView::showSuccess(anchor, message, kSure); });
}

// QSaveFile writes beside the target and replaces it on commit(), so a failed open, a short write
// or a failed commit leaves a file already at `path` as it was.
bool writeText(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString missingRecordingMessage() { return QStringLiteral("未找到该记录的录音文件，无法导出音频"); }
QString writeFailedMessage() { return QStringLiteral("导出失败，文件未能写入所选位置"); }
QString emptyRecordingMessage() { return QStringLiteral("该记录的录音中还没有声音，没有可导出的音频"); }
QString unreadableRecordingMessage() { return QStringLiteral("该记录的录音文件无法读取，无法导出音频"); }

// Three lines per sentence, an empty one where a text is empty, so two sentences give six lines
// and five line feeds. No sentences give no bytes.
QByteArray text(const VtHistoryListModel& session) {
    QStringList lines;
    for (const auto& sentence : session.models) lines << sentence.time << sentence.sourceText << sentence.resultText;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// The fraction is cut, not rounded: 1700000000.75 gives "1700000000.txt". NaN, infinity and values
// qint64 cannot hold get the fixed name.
QString textFileName(const VtHistoryListModel& session) {
    const double seconds = std::trunc(session.timeStr);
    // Beyond 2^63 a double has no exact whole-second text either.
    if (std::isfinite(seconds) && std::fabs(seconds) < 9.2e18)
        return QString::number(qint64(seconds)) + QStringLiteral(".txt");
    return QStringLiteral("字幕.txt");
}

QString audioFileName(const VtHistoryListModel& session) {
    if (RecordingTool::isValidRecordingName(session.fileName)) return session.fileName + QStringLiteral(".wav");
    return QStringLiteral("录音.wav");
}

void exportText(const VtHistoryListModel& session, QPointer<ui::View> anchor, const QString& successMessage) {
    const QByteArray bytes = text(session);
    auto panel = makePanel(textFileName(session), QStringLiteral("txt"));
    // The handler's copy of `panel` keeps it alive to be asked for its URL; `bytes` stands in for
    // the session, which need not outlive this call.
    panel->beginWithCompletionHandler([panel, bytes, anchor, successMessage](int response) {
        if (response != ui::ModalResponse::ok) return;
        const std::optional<QString> url = panel->URL();
        // This text is logged when the panel gives no URL; writeText() replaces it when the
        // writing itself fails.
        QString error = QStringLiteral("no file chosen");
        if (!url || !writeText(*url, bytes, &error)) {
            reportFailure(anchor, writeFailedMessage(), error);
            return;
        }
        reportSuccess(*url, anchor, successMessage);
    });
}

void exportAudio(const VtHistoryListModel& session, RecordingTool& recording, QPointer<ui::View> anchor,
                 const QString& successMessage) {
    // `recording` is used here alone: the later steps hold the path, so they do not depend on the
    // tool still being there.
    const QString source = recording.recordingPath(session.fileName);
    if (source.isEmpty()) {
        reportFailure(anchor, missingRecordingMessage(), session.fileName);
        return;
    }
    // Nothing to export is said as such, before any panel: no empty file and
    // no success for it.
    const audio::SoundFileClaim claim = audio::soundFileClaim(source);
    if (claim == audio::SoundFileClaim::unreadable) {
        reportFailure(anchor, unreadableRecordingMessage(), source);
        return;
    }
    if (claim == audio::SoundFileClaim::empty) {
        reportFailure(anchor, emptyRecordingMessage(), source);
        return;
    }
    auto panel = makePanel(audioFileName(session), QStringLiteral("wav"));
    panel->beginWithCompletionHandler([panel, source, anchor, successMessage](int response) {
        if (response != ui::ModalResponse::ok) return;
        const std::optional<QString> url = panel->URL();
        if (!url) {
            reportFailure(anchor, writeFailedMessage(), QStringLiteral("no file chosen"));
            return;
        }
        // Reading a recording through takes as long as its sound is: the
        // page keeps turning meanwhile.
        QThreadPool::globalInstance()->start([source, target = *url, anchor, successMessage] {
            QString error;
            // Starts as `destination`, so a failure not put down to the source is reported as a
            // file that could not be written.
            audio::ExportFailure failure = audio::ExportFailure::destination;
            const bool written =
                audio::exportAsWav(source, target, &error, &failure, audio::SoundFileOrigin::ownRecording);
            // The pasteboard and the alerts belong to the main thread. The outcome is captured by
            // value, as the worker's locals are gone by the time this runs.
            ui::MainQueue::async([written, error, failure, target, anchor, successMessage] {
                if (written) {
                    reportSuccess(target, anchor, successMessage);
                    return;
                }
                // A recording that gave no sound when read is damaged, whatever
                // its header claimed: said as such, not as a place that refused.
                const bool unreadable = failure == audio::ExportFailure::source;
                reportFailure(anchor, unreadable ? unreadableRecordingMessage() : writeFailedMessage(), error);
            });
        });
    });
}

}  // namespace session_export
