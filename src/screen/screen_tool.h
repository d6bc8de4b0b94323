#pragma once

#include "api/language_list_model.h"
#include "api/secret_list_model.h"
#include "platform/appkit/image.h"
#include "platform/vision/text_recognizer.h"

#include <QByteArray>
#include <QCache>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/f_network_tool.h"

namespace ui {
class ImageView;
class View;
}  // namespace ui

// The one screen-translation engine: turns a captured region into a translated
// picture, either through the service's image translation (server mode,
// `modeType` 1) or by recognising the lines on the machine and translating
// each through the text-translation service (on-device mode, any other value).
//
// Every job takes what it needs when it starts, on the main thread: the two
// result closures, the mode and the language codes. Its replies reach only
// that job, and a job whose caller context is gone reports nothing. A job
// reports exactly once, through `reslutBlock` (the picture) or `reslutBlock1`
// (a failure text), always on the main thread.
class ScreenTool : public QObject {
    Q_OBJECT
public:
    static ScreenTool& shared();

    int modeType = 1;
    // The source: on its first read, a built-in entry for the mode of that
    // moment ("自动检测" in server mode, "英文" on the device).
    LanguageListModel& leftModel();
    void setLeftModel(const LanguageListModel& model) { leftModel_ = model; }
    LanguageListModel rightModel{QStringLiteral("Z"), QStringLiteral("中文"), QStringLiteral("zh-Hans"),
                                 QStringLiteral("zh")};
    std::function<void(const ui::Image&)> reslutBlock;
    std::function<void(const QString&)> reslutBlock1;
    // The caller's drawing view of the region; the engine reads nothing from it.
    QPointer<ui::View> view;

    // Starts a job on `image` in the current mode and returns at once. A
    // `context` (the caller's run) that is destroyed before the job ends
    // drops its report; otherwise the job reports within jobBound(). Main
    // thread only.
    void start(const ui::Image& image, QObject* context = nullptr);
    void translateOnServer(const ui::Image& image, QObject* context = nullptr);
    // Recognition runs on a worker thread; the line requests leave from the
    // main thread as soon as it is done.
    void recognizeText(const ui::Image& image, QObject* context = nullptr);
    // A region is about to be chosen (the selector opened): in the on-device
    // mode the recogniser starts loading the source language's set on a
    // worker, so that a region chosen a second later is read as fast as when
    // the set was kept. Main thread only.
    void prepareRecognition();

    // The overlay of the latest on-device job and its count of line replies,
    // while the job's caller lives.
    ui::ImageView* resImg() const;
    int translateCount() const;

    // The request client (tests use their own); none: FNetworkTool::shared().
    void setNetworkTool(FNetworkTool* tool) { network_ = tool; }
    // Forgets the pictures of recent jobs.
    void clearRecentResults() { recent_.clear(); }

    // How long a job may take before its caller is told it timed out: a
    // picture that never reaches the service, a recognition that never ends
    // or a reply that never comes all end in a message the user reads.
    // Every request has its own 20 s time-out; a job also waits for the
    // recogniser to load its language set (a second or two) and to read.
    static constexpr int kJobBoundMs = 30000;
    void setJobBound(int ms) { jobBoundMs_ = ms; }
    int jobBound() const { return jobBoundMs_; }

    // Pieces of a job, fixed for every caller.
    static QString translationEndpoint(const std::vector<SecretListModel>& nodes);
    static QString lineSourceCode(const QString& translationKey);
    static QString lineTargetCode(const QString& translationKey);
    // Letters, digits and '-' only, not empty.
    static bool isPlainCode(const QString& code);
    static QString cleanLineText(const QString& text);
    static QString serverPath(const LanguageListModel& source, const LanguageListModel& target);
    // What the on-device mode asks the recogniser to read for a source.
    static platform::TextRecognitionRequest recognitionRequest(const LanguageListModel& source);
    // The key of a picture and the job's settings under which its result is
    // kept: equal only for the same pixels, size and settings.
    static QByteArray pictureKey(const QImage& bitmap, const QStringList& settings);
    // The point size of a line's translation over a line of that height and
    // width (points).
    static double labelFontSize(double lineHeight, double lineWidth, const QString& text);
    static constexpr double kMinLabelFontSize = 9;
    // What the user is told when a language's recognition data is missing.
    static QString missingDataText(const QString& language, const QString& package);

    // What the recent results may hold together, in bytes of their pictures:
    // one whole picture of the largest screen attached, at its device pixels
    // (4 bytes each), and kRegionRoomBytes of smaller regions beside it; as
    // for a 1920 x 1080 screen when no screen is known. A result larger than
    // that is not kept. A count would let the recent results of whole screens
    // grow to many times this, kept all day; a fixed size would keep no whole
    // screen larger than the one it was set for, and read it again each time.
    static qsizetype recentResultBound(const std::vector<QSize>& screenPixels);
    // What 12 MiB leaves beside a whole 1920 x 1080 screen (7.9 MiB).
    static constexpr qsizetype kRegionRoomBytes = (qsizetype(12) << 20) - qsizetype(1920) * 1080 * 4;
    // The bound now, for the screens attached; it follows them as they come,
    // go or change.
    qsizetype recentResultBytes() const { return recent_.maxCost(); }
    static qsizetype resultBytes(const ui::Image& image) { return image.bitmap().sizeInBytes(); }

private:
    struct Job;
    ScreenTool();
    void fitRecentResultsToScreens();
    std::shared_ptr<Job> makeJob(const ui::Image& image, QObject* context);
    void translateLine(const std::shared_ptr<Job>& job, const QString& url, const QString& text, QRectF box);
    void lineReplied(const std::shared_ptr<Job>& job, const std::optional<QString>& translated, QRectF box);
    void finishRecognition(const std::shared_ptr<Job>& job, const platform::TextRecognitionResult& result);
    // Keys the job's picture on a worker, then on the main thread delivers a
    // recent result for it or goes on with `next`.
    void afterKey(std::shared_ptr<Job> job, std::function<void(const std::shared_ptr<Job>&)> next);
    void upload(const std::shared_ptr<Job>& job);
    void recognize(const std::shared_ptr<Job>& job);
    void fail(const std::shared_ptr<Job>& job, const QString& text);
    void deliver(const std::shared_ptr<Job>& job, const ui::Image& image);
    std::optional<ui::Image> recentResult(const QByteArray& key);
    void remember(const QByteArray& key, const ui::Image& image);
    FNetworkTool& network();

    std::optional<LanguageListModel> leftModel_;
    std::shared_ptr<Job> latest_;
    QPointer<FNetworkTool> network_;
    QCache<QByteArray, ui::Image> recent_;  // costs in bytes, the least recent goes first
    int jobBoundMs_ = kJobBoundMs;
};
