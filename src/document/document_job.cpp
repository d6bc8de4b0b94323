#include "document/document_job.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "common/print_log.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/pop_up_button.h"
#include "shell/plain_print.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

QString mimeTypeForExtension(const QString& extension) {
    static const QString fallback = QStringLiteral("application/octet-stream");
    if (extension.isEmpty()) return fallback;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("document.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return fallback;
    return type.name();
}

void requestDocumentLanguages(FNetworkTool& tool, int isOriginal, QObject* context,
                              std::function<void(std::vector<LanguageListModel>)> done) {
    QPointer<QObject> guard(context);
    tool.request(QStringLiteral("/api/language/getlist"), HTTPMethod::get, {{"type", 5}, {"isOriginal", isOriginal}},
                 [guard, done = std::move(done)](FResponseStatus status, std::optional<nlohmann::json> json,
                                                 std::optional<QString>) {
                     if (!guard || status != FResponseStatus::success || !json) return;
                     std::vector<LanguageListModel> list;
                     const nlohmann::json result = json->is_object() ? json->value("result", nlohmann::json())
                                                                     : nlohmann::json();
                     if (result.is_array()) {
                         for (const auto& element : result) list.push_back(LanguageListModel::fromJson(element));
                     }
                     done(std::move(list));
                 });
}

DocumentJob::DocumentJob(QObject* parent) : QObject(parent) {}

DocumentJob::~DocumentJob() {
    if (pollTimer_) pollTimer_->invalidate();
}

FNetworkTool& DocumentJob::tool() { return tool_ ? *tool_ : FNetworkTool::shared(); }

std::optional<DocumentTranslationModel> DocumentJob::storedJob() {
    return Defaults::shared().get(Defaults::docmentHistorysKey());
}

void DocumentJob::failed(const QString& text) {
    if (onFailure) onFailure(text);
}

bool DocumentJob::uploadDocument(const QString& path, const std::optional<LanguageListModel>& source,
                                 const std::optional<LanguageListModel>& target) {
    const QFileInfo info(path);
    fileName = info.fileName();
    plainPrint({fileName});
    if (!source || !target) return false;
    // Keys come from the server: encoded so that one cannot add query items.
    const QString url = QStringLiteral("/api/Translation/DocumentUpload?source=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(source->originalKey)) + QStringLiteral("&to=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(target->originalKey));
    const QString mime = mimeTypeForExtension(info.suffix());
    plainPrint({mime});
    if (info.exists() && info.size() > kMaxDocumentBytes) {
        failed(QStringLiteral("文件大小超过40M，请重新选择"));
        return false;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        failed(QStringLiteral("无法读取该文件"));
        return false;
    }
    if (onUploadStarted) onUploadStarted();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (onUploadEnded) onUploadEnded();
        failed(QStringLiteral("无法读取该文件"));
        return false;
    }
    QPointer<DocumentJob> self(this);
    const LanguageListModel from = *source;
    const LanguageListModel to = *target;
    tool().uploadFile(url, data, fileName, mime, nullptr,
                      [self, from, to](FResponseStatus status, std::optional<nlohmann::json> json,
                                       std::optional<QString> message) {
                          if (self) self->handleUpload(status, json, message, from, to);
                      });
    return true;
}

void DocumentJob::handleUpload(FResponseStatus status, const std::optional<nlohmann::json>& json,
                               const std::optional<QString>& message, const LanguageListModel& source,
                               const LanguageListModel& target) {
    if (onUploadEnded) onUploadEnded();
    if (status != FResponseStatus::success) {
        QString text = message.value_or(QString());
        if (text.isEmpty() && json) text = jsonStringValue(*json, "data");
        failed(text);
        return;
    }
    filePath = json ? jsonStringValue(*json, "result") : QString();
    // A new job has no link until its own status reply brings one: the
    // previous job's link must not be copied or shown for it.
    translatePath.clear();
    this->status = QStringLiteral("0");
    saveDocument(source, target);
    startPolling();
}

void DocumentJob::startPolling() {
    // Every new job gets its own three requests.
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_ = nullptr;
    realaodCount = 0;
    QPointer<DocumentJob> self(this);
    pollTimer_ = ui::Timer::scheduledTimer(this, pollInterval_, true, [self](ui::Timer*) {
        if (self) self->pollTick();
    });
    pollTimer_->fire();
}

void DocumentJob::saveDocument(const LanguageListModel& source, const LanguageListModel& target) {
    const QDateTime now = QDateTime::currentDateTime();
    DocumentTranslationModel job;
    job.timeStr = double(now.toMSecsSinceEpoch()) / 1000.0;
    job.title = fileName;
    job.time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    job.fileName = fileName;
    job.index = 0;
    job.form = source.name;
    job.to = target.name;
    job.status = QStringLiteral("0");
    job.orginPath = filePath;
    job.translatePath = translatePath;
    Defaults::shared().set(Defaults::docmentHistorysKey(), job);
    if (onJobChanged) onJobChanged();
}

void DocumentJob::pollTick() {
    if (realaodCount > 2) {
        stopQuery();
        return;
    }
    ++realaodCount;
    if (!filePath.isEmpty()) queryStatus();
}

void DocumentJob::queryStatus() {
    const QString id = filePath;
    QPointer<DocumentJob> self(this);
    tool().request(QStringLiteral("/api/Translation/DocumentStatus"), HTTPMethod::get, {{"id", id.toStdString()}},
                   [self, id](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
                       if (self) self->handleStatus(id, status, json);
                   });
}

void DocumentJob::handleStatus(const QString& id, FResponseStatus replyStatus,
                               const std::optional<nlohmann::json>& json) {
    if (replyStatus != FResponseStatus::success || !json) return;
    // A late answer about an earlier job, or about another user's job, changes nothing.
    const auto job = storedJob();
    if (!job || job->orginPath != id) return;
    const nlohmann::json result = json->is_object() ? json->value("result", nlohmann::json()) : nlohmann::json();
    status = jsonStringValue(result, "status");
    translatePath = jsonStringValue(result, "url");
    updateDocument();
    if (status == QLatin1String("1") || !translatePath.isEmpty() || status == QLatin1String("-1")) stopQuery();
}

void DocumentJob::updateDocument() {
    auto job = storedJob();
    if (!job) return;
    job->status = status;
    job->translatePath = translatePath;
    Defaults::shared().set(Defaults::docmentHistorysKey(), *job);
    if (onJobChanged) onJobChanged();
}

void DocumentJob::stopQuery() {
    realaodCount = 0;
    filePath.clear();
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_ = nullptr;
}

bool DocumentJob::requery() {
    const auto job = storedJob();
    if (!job) return false;
    filePath = job->orginPath;
    queryStatus();
    return true;
}

bool DocumentJob::copyLink() {
    const auto job = storedJob();
    if (!job) return false;
    ui::Pasteboard::general().clearContents();
    ui::Pasteboard::general().setString(job->translatePath);
    return true;
}
