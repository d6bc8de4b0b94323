#pragma once

#include "api/document_translation_model.h"
#include "api/f_response_status.h"
#include "api/language_list_model.h"
#include "api/preference_keys.h"
#include "translation_kit/language_menu.h"
#include "platform/appkit/timer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class FNetworkTool;
namespace ui {
class PopUpButton;
}

// The MIME type sent with a document: the registered type of its file-name
// extension, "application/octet-stream" when none is known.
QString mimeTypeForExtension(const QString& extension);

// GET "/api/language/getlist" with "type" 5 and "isOriginal" (1 source, 2
// target); the entries arrive only on success and while `context` lives.
void requestDocumentLanguages(FNetworkTool& tool, int isOriginal, QObject* context,
                              std::function<void(std::vector<LanguageListModel>)> done);

// The user's one document job: upload, the stored job under the per-user key,
// and the status poll (three requests, `pollInterval` apart, the first at
// once). The poll timer belongs to this object and dies with it. A status
// reply changes the stored job only when it answers the stored job's id.
class DocumentJob : public QObject {
    Q_OBJECT
public:
    // The popup's own note: larger documents are refused before being read.
    static constexpr qint64 kMaxDocumentBytes = 40LL * 1024 * 1024;

    explicit DocumentJob(QObject* parent = nullptr);
    ~DocumentJob() override;

    void setNetworkTool(FNetworkTool* tool) { tool_ = tool; }
    FNetworkTool& tool();
    void setPollInterval(double seconds) { pollInterval_ = seconds; }
    double pollInterval() const { return pollInterval_; }

    // How the owner shows what happens.
    std::function<void()> onUploadStarted;               // lay the "上传中" overlay
    std::function<void()> onUploadEnded;                 // remove the overlay
    std::function<void(const QString& text)> onFailure;  // a toast for 1.5 s
    std::function<void()> onJobChanged;                  // show the stored job again

    // Sends the file at `path` with the two languages. False when nothing was
    // sent: a language missing (silently), a file too large or unreadable
    // (onFailure).
    bool uploadDocument(const QString& path, const std::optional<LanguageListModel>& source,
                        const std::optional<LanguageListModel>& target);
    // One poll tick: the fourth stops polling; the others ask once.
    void pollTick();
    // One status request for `filePath`.
    void queryStatus();
    // Ends polling: count 0, no job id, no timer.
    void stopQuery();
    // Asks once about the stored job, without polling. False when none is stored.
    bool requery();
    // Puts the stored job's link on the pasteboard. False (and the pasteboard
    // untouched) when no job is stored.
    bool copyLink();

    static std::optional<DocumentTranslationModel> storedJob();

    bool isPolling() const { return pollTimer_ && pollTimer_->isValid(); }
    ui::Timer* pollTimer() const { return pollTimer_; }

    QString fileName;
    int realaodCount = 0;
    QString status = QStringLiteral("NotStarted");
    QString filePath;
    QString translatePath;

private:
    void handleUpload(FResponseStatus status, const std::optional<nlohmann::json>& json,
                      const std::optional<QString>& message, const LanguageListModel& source,
                      const LanguageListModel& target);
    void handleStatus(const QString& id, FResponseStatus status, const std::optional<nlohmann::json>& json);
    void saveDocument(const LanguageListModel& source, const LanguageListModel& target);
    void updateDocument();
    void startPolling();
    void failed(const QString& text);

    FNetworkTool* tool_ = nullptr;
    double pollInterval_ = 10.0;
    QPointer<ui::Timer> pollTimer_;
};
