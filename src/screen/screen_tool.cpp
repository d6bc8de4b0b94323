#include "screen/screen_tool.h"

#include "api/defaults.h"
#include "api/f_network_tool.h"
#include "api/json_reading.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/text_field.h"
#include "platform/vision/text_recognizer.h"
#include "screen/screen_translation_model.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

namespace {

const QString kTranslateFailed = QStringLiteral("翻译失败");
const QString kTimeout = QStringLiteral("翻译超时，请重试");
const QString kBadPicture = QStringLiteral("翻译结果图片无效");
const QString kBadLanguage = QStringLiteral("翻译语言无效");
const QString kNoText = QStringLiteral("未识别到文字");
const QString kBadImage = QStringLiteral("图片转换失败");
const QString kRecognitionError = QStringLiteral("文本识别请求发生错误");

QByteArray pixelKey(const QImage& bitmap, const QStringList& settings) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QImage pixels = bitmap.format() == QImage::Format_ARGB32_Premultiplied || bitmap.format() == QImage::Format_RGB32
                              ? bitmap
                              : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QByteArray header = QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + ':' +
                              QByteArray::number(int(pixels.format())) + ':' + settings.join('\n').toUtf8();
    hash.addData(header);
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4));
    return hash.result();
}

}  // namespace

// What one job took at its start and what it has collected since.
struct ScreenTool::Job {
    std::function<void(const ui::Image&)> onImage;
    std::function<void(const QString&)> onFailure;
    QPointer<QObject> context;
    bool hasContext = false;
    int mode = 1;
    LanguageListModel source;
    LanguageListModel target;
    ui::Image image;
    QByteArray key;
    bool reported = false;
    // On-device jobs.
    std::unique_ptr<ui::ImageView> overlay;
    int translateCount = 0;
    int total = 0;

    bool callerGone() const { return hasContext && !context; }
};

ScreenTool& ScreenTool::shared() {
    static ScreenTool* instance = new ScreenTool();
    return *instance;
}

LanguageListModel& ScreenTool::leftModel() {
    if (!leftModel_) {
        leftModel_ = modeType == 1 ? LanguageListModel{QStringLiteral("Z"), QStringLiteral("自动检测"),
                                                       QStringLiteral("auto"), QStringLiteral("auto")}
                                   : LanguageListModel{QStringLiteral("Z"), QStringLiteral("英文"),
                                                       QStringLiteral("en-US"), QStringLiteral("en")};
    }
    return *leftModel_;
}

ui::ImageView* ScreenTool::resImg() const { return latest_ ? latest_->overlay.get() : nullptr; }
int ScreenTool::translateCount() const { return latest_ ? latest_->translateCount : 0; }

FNetworkTool& ScreenTool::network() { return network_ ? *network_ : FNetworkTool::shared(); }

QString ScreenTool::translationEndpoint(const std::vector<SecretListModel>& nodes) {
    const ServiceEndpoints& endpoints = ServiceEndpoints::shared();
    for (const SecretListModel& node : nodes) {
        if (node.target != 1) continue;
        // Only the first translation node decides.
        const QString& host = node.local != 0 ? endpoints.translationAltHost : endpoints.translationHost;
        return QStringLiteral("https://") + host + QStringLiteral("/translation");
    }
    return QStringLiteral("https://") + endpoints.translationHost + QStringLiteral("/translation");
}

QString ScreenTool::lineSourceCode(const QString& key) {
    static const QStringList chinese = {QStringLiteral("zh-Hans"), QStringLiteral("zh-CN"), QStringLiteral("yue-Hans"),
                                        QStringLiteral("zh-Hant"), QStringLiteral("yue-Hant")};
    return chinese.contains(key) ? QStringLiteral("zh") : key;
}

QString ScreenTool::lineTargetCode(const QString& key) {
    return key == QLatin1String("zh-Hans") || key == QLatin1String("zh-CN") ? QStringLiteral("zh") : key;
}

bool ScreenTool::isPlainCode(const QString& code) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]+$"));
    return plain.match(code).hasMatch();
}

QString ScreenTool::cleanLineText(const QString& text) {
    static const QRegularExpression punctuationSpaces(QStringLiteral("[\\p{P}] +"));
    QString working = text;
    auto matches = punctuationSpaces.globalMatch(text);
    while (matches.hasNext()) {
        const QString found = matches.next().captured();
        working.replace(found, found.trimmed());
    }
    working.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    return working;
}

QString ScreenTool::serverPath(const LanguageListModel& source, const LanguageListModel& target) {
    return QStringLiteral("/api/Translation/BaiduTanslation?from=") +
           QString::fromLatin1(QUrl::toPercentEncoding(source.originalKey)) + QStringLiteral("&to=") +
           QString::fromLatin1(QUrl::toPercentEncoding(target.translationKey)) + QStringLiteral("&paste=1&type=13");
}

std::shared_ptr<ScreenTool::Job> ScreenTool::makeJob(const ui::Image& image, QObject* context) {
    auto job = std::make_shared<Job>();
    job->onImage = reslutBlock;
    job->onFailure = reslutBlock1;
    job->context = context;
    job->hasContext = context != nullptr;
    job->mode = modeType;
    job->source = leftModel();
    job->target = rightModel;
    job->image = image;
    if (image.isValid()) {
        job->key = pixelKey(image.bitmap(), {QString::number(job->mode == 1 ? 1 : 0), job->source.originalKey,
                                             job->source.translationKey, job->target.translationKey});
    }
    return job;
}

void ScreenTool::start(const ui::Image& image, QObject* context) {
    if (modeType == 1)
        translateOnServer(image, context);
    else
        recognizeText(image, context);
}

void ScreenTool::fail(const std::shared_ptr<Job>& job, const QString& text) {
    if (job->reported || job->callerGone()) return;
    job->reported = true;
    if (job->onFailure) job->onFailure(text);
}

void ScreenTool::deliver(const std::shared_ptr<Job>& job, const ui::Image& image) {
    if (job->reported || job->callerGone()) return;
    job->reported = true;
    if (!job->key.isEmpty()) remember(job->key, image);
    if (job->onImage) job->onImage(image);
}

std::optional<ui::Image> ScreenTool::recentResult(const QByteArray& key) {
    for (qsizetype i = 0; i < recent_.size(); ++i) {
        if (recent_[i].first != key) continue;
        auto entry = recent_.takeAt(i);
        recent_.prepend(entry);
        return entry.second;
    }
    return std::nullopt;
}

void ScreenTool::remember(const QByteArray& key, const ui::Image& image) {
    for (qsizetype i = 0; i < recent_.size(); ++i) {
        if (recent_[i].first == key) {
            recent_.removeAt(i);
            break;
        }
    }
    recent_.prepend({key, image});
    while (recent_.size() > kRecentResults) recent_.removeLast();
}

void ScreenTool::translateOnServer(const ui::Image& image, QObject* context) {
    auto job = makeJob(image, context);
    job->mode = 1;
    if (!image.isValid()) {
        ui::MainQueue::async(this, [this, job] { fail(job, kBadImage); });
        return;
    }
    if (auto recent = recentResult(job->key)) {
        ui::MainQueue::async(this, [this, job, picture = *recent] { deliver(job, picture); });
        return;
    }
    QPointer<ScreenTool> self(this);
    network().uploadImage(serverPath(job->source, job->target), image, nlohmann::json::object(),
                          [self, job](FResponseStatus status, std::optional<nlohmann::json> json,
                                      std::optional<QString>) {
                              if (!self) return;
                              if (status != FResponseStatus::success || !json) {
                                  self->fail(job, kTranslateFailed);
                                  return;
                              }
                              const nlohmann::json result =
                                  json->is_object() && json->contains("result") ? (*json)["result"] : nlohmann::json();
                              const int code = jsonMemberInt(result, "error_code");
                              if (code == 2) {
                                  self->fail(job, kTimeout);
                                  return;
                              }
                              if (code != 0) {
                                  self->fail(job, jsonMemberText(result, "error_msg"));
                                  return;
                              }
                              const nlohmann::json data = result.is_object() && result.contains("data")
                                                              ? result["data"]
                                                              : nlohmann::json::object();
                              const ScreenTranslationModel model(data);
                              if (auto picture = decodeTranslatedPicture(model.pasteImg))
                                  self->deliver(job, *picture);
                              else
                                  self->fail(job, kBadPicture);
                          });
}

void ScreenTool::recognizeText(const ui::Image& image, QObject* context) {
    auto job = makeJob(image, context);
    job->mode = 0;
    latest_ = job;
    if (!image.isValid()) {
        ui::MainQueue::async(this, [this, job] { fail(job, kBadImage); });
        return;
    }
    const QString source = lineSourceCode(job->source.translationKey);
    const QString target = lineTargetCode(job->target.translationKey);
    if (!isPlainCode(source) || !isPlainCode(target)) {
        ui::MainQueue::async(this, [this, job] { fail(job, kBadLanguage); });
        return;
    }
    if (auto recent = recentResult(job->key)) {
        ui::MainQueue::async(this, [this, job, picture = *recent] { deliver(job, picture); });
        return;
    }
    // The overlay starts clean for every job: the source picture at its size.
    job->overlay = std::make_unique<ui::ImageView>(ui::Rect(0, 0, image.size().width, image.size().height));
    job->overlay->setImage(image);
    job->overlay->setImageScaling(ui::ImageScaling::axesIndependently);

    const QImage bitmap = image.bitmap();
    const platform::TextRecognitionRequest request{{job->source.originalKey}, true};
    QPointer<ScreenTool> self(this);
    // The job (and its overlay view) must die on the main thread: the worker
    // hands its reference over instead of keeping one.
    QThreadPool::globalInstance()->start([self, job, bitmap, request]() mutable {
        const auto result = platform::TextRecognizer::shared().recognize(bitmap, request);
        std::vector<std::pair<QString, QRectF>> lines;
        for (const auto& line : result.lines) {
            printLog({line.text});
            printLog({QStringLiteral("boundingBox=(%1, %2, %3, %4)")
                          .arg(line.boundingBox.x())
                          .arg(line.boundingBox.y())
                          .arg(line.boundingBox.width())
                          .arg(line.boundingBox.height()),
                      line.confidence});
            lines.emplace_back(line.text, line.boundingBox);
        }
        ui::MainQueue::async([self, job = std::move(job), error = result.error, lines] {
            if (self) self->finishRecognition(job, error, lines);
        });
    });
}

void ScreenTool::finishRecognition(const std::shared_ptr<Job>& job, const std::optional<QString>& error,
                                   const std::vector<std::pair<QString, QRectF>>& lines) {
    if (job->callerGone()) return;
    if (error) {
        printLog({QStringLiteral("文本识别请求发生错误："), *error});
        fail(job, kRecognitionError + *error);
        return;
    }
    if (lines.empty()) {
        fail(job, kNoText);
        return;
    }
    job->translateCount = 0;
    job->total = static_cast<int>(lines.size());
    const QString url = translationEndpoint(Defaults::shared().get(DefaultsKeys::secretList())) + QLatin1Char('_') +
                        lineSourceCode(job->source.translationKey) + QLatin1Char('_') +
                        lineTargetCode(job->target.translationKey);
    // Every line leaves at once; replies come back in any order.
    for (const auto& [text, box] : lines) {
        if (text.trimmed().isEmpty())
            lineReplied(job, std::nullopt, box);
        else
            translateLine(job, url, text, box);
    }
}

void ScreenTool::translateLine(const std::shared_ptr<Job>& job, const QString& url, const QString& text, QRectF box) {
    QPointer<ScreenTool> self(this);
    network().request(url, HTTPMethod::post, nlohmann::json{{"text", cleanLineText(text).toStdString()}},
                      [self, job, box](FResponseStatus, std::optional<nlohmann::json> json, std::optional<QString>) {
                          if (!self) return;
                          std::optional<QString> translated;
                          if (json) translated = jsonMemberText(*json, "translated_text");
                          self->lineReplied(job, translated, box);
                      });
}

void ScreenTool::lineReplied(const std::shared_ptr<Job>& job, const std::optional<QString>& translated, QRectF box) {
    if (job->reported || job->callerGone() || !job->overlay) return;
    ++job->translateCount;
    if (translated) {
        const double w = job->image.size().width, h = job->image.size().height;
        auto* label = new ui::TextField(ui::Rect(box.x() * w, box.y() * h, box.width() * w, box.height() * h));
        label->setEditable(false);
        label->setMaximumNumberOfLines(0);
        label->setStringValue(*translated);
        label->setAlignment(ui::TextAlignment::center);
        label->setTextColor(ui::Color::red());
        label->setBackgroundColor(ui::Color::white());
        label->setDrawsBackground(true);
        label->setBordered(false);
        label->setBezeled(false);
        label->setFont(ui::Font::systemFont(9));
        job->overlay->addSubview(label);
        printLog({job->translateCount, job->total});
    }
    if (job->translateCount < job->total) return;
    const double scale = job->image.size().width > 0 ? job->image.bitmap().width() / job->image.size().width : 1.0;
    const ui::Image rendered = job->overlay->snapshot(scale);
    if (!rendered.isValid()) {
        fail(job, kTranslateFailed);
        return;
    }
    deliver(job, rendered);
}
