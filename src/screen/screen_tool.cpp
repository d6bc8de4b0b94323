#include "screen/screen_tool.h"

#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/json_reading.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/text_field.h"
#include "platform/vision/text_recognizer.h"
#include "screen/screen_translation_model.h"

#include <QHash>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kTranslateFailed = QStringLiteral("翻译失败");
const QString kTimeout = QStringLiteral("翻译超时，请重试");
const QString kBadPicture = QStringLiteral("翻译结果图片无效");
const QString kBadLanguage = QStringLiteral("翻译语言无效");
const QString kNoText = QStringLiteral("未识别到文字");
const QString kBadImage = QStringLiteral("图片转换失败");
const QString kRecognitionError = QStringLiteral("文本识别请求发生错误");

// Debian's Chinese names of the recognition languages, for messages.
QString languageName(const QString& language) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("eng"), QStringLiteral("英文")},     {QStringLiteral("chi_sim"), QStringLiteral("简体中文")},
        {QStringLiteral("chi_tra"), QStringLiteral("繁体中文")}, {QStringLiteral("jpn"), QStringLiteral("日语")},
        {QStringLiteral("kor"), QStringLiteral("韩语")},     {QStringLiteral("fra"), QStringLiteral("法语")},
        {QStringLiteral("ita"), QStringLiteral("意大利语")}, {QStringLiteral("deu"), QStringLiteral("德语")},
        {QStringLiteral("spa"), QStringLiteral("西班牙语")}, {QStringLiteral("por"), QStringLiteral("葡萄牙语")},
        {QStringLiteral("rus"), QStringLiteral("俄语")},     {QStringLiteral("ukr"), QStringLiteral("乌克兰语")},
    };
    return names.value(language, language);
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
    int translated = 0;  // line replies that carried a translation
    int total = 0;

    bool callerGone() const { return hasContext && !context; }
};

ScreenTool& ScreenTool::shared() {
    static ScreenTool* instance = new ScreenTool();
    return *instance;
}

ScreenTool::ScreenTool() {
    fitRecentResultsToScreens();
    ui::Screen::observeChanges(this, [this] { fitRecentResultsToScreens(); });
}

qsizetype ScreenTool::recentResultBound(const std::vector<QSize>& screenPixels) {
    qsizetype largest = 0;
    for (const QSize& pixels : screenPixels)
        largest = std::max(largest, qsizetype(std::max(0, pixels.width())) * std::max(0, pixels.height()) * 4);
    if (largest == 0) largest = qsizetype(1920) * 1080 * 4;
    return largest + kRegionRoomBytes;
}

void ScreenTool::fitRecentResultsToScreens() {
    std::vector<QSize> pixels;
    for (const ui::Screen& screen : ui::Screen::screens()) pixels.push_back(screen.pixelSize());
    // A smaller bound lets the least recent results go at once.
    recent_.setMaxCost(recentResultBound(pixels));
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

QString ScreenTool::missingDataText(const QString& language, const QString& package) {
    return QStringLiteral("未安装%1的文字识别数据，请先安装后重试：sudo apt install %2").arg(languageName(language), package);
}

double ScreenTool::labelFontSize(double lineHeight, double lineWidth, const QString& text) {
    // The translation about as tall as the line it covers, smaller only as
    // far as it needs to fit the line's width.
    const double largest = std::max(kMinLabelFontSize, std::floor(lineHeight * 0.72));
    const double smallest = std::max(kMinLabelFontSize, std::floor(lineHeight * 0.45));
    double size = largest;
    while (size > smallest && ui::Font::systemFont(size).sizeOfText(text).width > lineWidth) size -= 1;
    return size;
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
    // A job whose work stalls anywhere (a worker that never comes, a
    // recognition that never ends) still ends in words for the user.
    ui::MainQueue::asyncAfter(this, jobBoundMs_ / 1000.0, [this, weak = std::weak_ptr<Job>(job)] {
        if (const auto held = weak.lock()) fail(held, kTimeout);
    });
    return job;
}

QByteArray ScreenTool::pictureKey(const QImage& bitmap, const QStringList& settings) {
    const QImage::Format format = bitmap.format();
    const QImage pixels = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
                                  format == QImage::Format_ARGB32
                              ? bitmap
                              : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two seeded 64-bit hashes of the rows: a few gigabytes a second where a
    // cryptographic digest makes hundreds of megabytes, and the rows' padding
    // is left out.
    size_t first = 0x9E3779B97F4A7C15ULL, second = 0xC2B2AE3D27D4EB4FULL;
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y) {
        const QByteArrayView row(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
        first = qHash(row, first);
        second = qHash(row, second ^ size_t(y));
    }
    QByteArray key = QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + ':' +
                     QByteArray::number(int(pixels.format())) + ':' + settings.join('\n').toUtf8() + ':';
    key.append(reinterpret_cast<const char*>(&first), sizeof first);
    key.append(reinterpret_cast<const char*>(&second), sizeof second);
    return key;
}

void ScreenTool::afterKey(std::shared_ptr<Job> job, std::function<void(const std::shared_ptr<Job>&)> next) {
    const QImage bitmap = job->image.bitmap();
    const QStringList settings = {QString::number(job->mode == 1 ? 1 : 0), job->source.originalKey,
                                  job->source.translationKey, job->target.translationKey};
    QPointer<ScreenTool> self(this);
    // The picture is read off the main thread (a 2x capture is over a hundred
    // megabytes); the job itself stays owned by the main thread.
    QThreadPool::globalInstance()->start([self, job = std::move(job), bitmap, settings, next = std::move(next)]() mutable {
        QByteArray key = pictureKey(bitmap, settings);
        ui::MainQueue::async([self, job = std::move(job), key = std::move(key), next = std::move(next)] {
            if (!self || job->reported || job->callerGone()) return;
            job->key = key;
            if (auto recent = self->recentResult(job->key)) {
                self->deliver(job, *recent);
                return;
            }
            next(job);
        });
    });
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
    if (const ui::Image* kept = recent_.object(key)) return *kept;
    return std::nullopt;
}

void ScreenTool::remember(const QByteArray& key, const ui::Image& image) {
    // Out first: the cache makes room for a new cost before it counts the
    // cost it replaces, and would push out another result for nothing.
    recent_.remove(key);
    recent_.insert(key, new ui::Image(image), resultBytes(image));
}

void ScreenTool::translateOnServer(const ui::Image& image, QObject* context) {
    auto job = makeJob(image, context);
    job->mode = 1;
    if (!image.isValid()) {
        ui::MainQueue::async(this, [this, job] { fail(job, kBadImage); });
        return;
    }
    afterKey(std::move(job), [this](const std::shared_ptr<Job>& job) { upload(job); });
}

void ScreenTool::upload(const std::shared_ptr<Job>& job) {
    const ui::Image& image = job->image;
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
                                  // A refusal without words still says what happened.
                                  const QString said = jsonMemberText(result, "error_msg");
                                  self->fail(job, said.trimmed().isEmpty() ? kTranslateFailed : said);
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
    // The overlay and picture of a run its caller has ended are no one's to
    // show (a whole screen's picture is 8 MiB): they go with the caller.
    if (context)
        connect(context, &QObject::destroyed, this, [this, run = std::weak_ptr<Job>(job)] {
            if (const auto held = run.lock(); held && held == latest_) latest_.reset();
        });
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
    afterKey(std::move(job), [this](const std::shared_ptr<Job>& job) { recognize(job); });
}

platform::TextRecognitionRequest ScreenTool::recognitionRequest(const LanguageListModel& source) {
    return {{source.originalKey}, true};
}

void ScreenTool::prepareRecognition() {
    if (modeType == 1) return;  // the service reads the picture
    QThreadPool::globalInstance()->start(
        [request = recognitionRequest(leftModel())] { platform::TextRecognizer::shared().prepare(request); });
}

void ScreenTool::recognize(const std::shared_ptr<Job>& job) {
    const ui::Image& image = job->image;
    // The overlay starts clean for every job: the source picture at its size.
    job->overlay = std::make_unique<ui::ImageView>(ui::Rect(0, 0, image.size().width, image.size().height));
    job->overlay->setImage(image);
    job->overlay->setImageScaling(ui::ImageScaling::axesIndependently);

    const QImage bitmap = image.bitmap();
    const platform::TextRecognitionRequest request = recognitionRequest(job->source);
    QPointer<ScreenTool> self(this);
    // The job (and its overlay view) must die on the main thread: the worker
    // hands its reference over instead of keeping one.
    QThreadPool::globalInstance()->start([self, job, bitmap, request]() mutable {
        auto result = platform::TextRecognizer::shared().recognize(bitmap, request);
        // Lines the engine doubts and pieces of lines already read are
        // neither drawn nor sent.
        result.lines = platform::keepReadableLines(std::move(result.lines));
        for (const auto& line : result.lines) {
            printLog({line.text});
            printLog({QStringLiteral("boundingBox=(%1, %2, %3, %4)")
                          .arg(line.boundingBox.x())
                          .arg(line.boundingBox.y())
                          .arg(line.boundingBox.width())
                          .arg(line.boundingBox.height()),
                      line.confidence});
        }
        ui::MainQueue::async([self, job = std::move(job), result = std::move(result)] {
            if (self) self->finishRecognition(job, result);
        });
    });
}

void ScreenTool::finishRecognition(const std::shared_ptr<Job>& job, const platform::TextRecognitionResult& result) {
    if (job->reported || job->callerGone()) return;
    if (result.error) {
        printLog({QStringLiteral("文本识别请求发生错误："), *result.error});
        fail(job, result.missingLanguage.isEmpty() ? kRecognitionError + *result.error
                                                   : missingDataText(result.missingLanguage, result.missingPackage));
        return;
    }
    if (result.lines.empty()) {
        fail(job, kNoText);
        return;
    }
    std::vector<std::pair<QString, QRectF>> lines;
    for (const auto& line : result.lines) lines.emplace_back(line.text, line.boundingBox);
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
        label->setFont(ui::Font::systemFont(labelFontSize(box.height() * h, box.width() * w, *translated)));
        job->overlay->addSubview(label);
        ++job->translated;
        printLog({job->translateCount, job->total});
    }
    if (job->translateCount < job->total) return;
    // Lines read but none translated: the picture as it was would say
    // nothing of what went wrong.
    if (job->translated == 0) {
        fail(job, kTranslateFailed);
        return;
    }
    const double scale = job->image.size().width > 0 ? job->image.bitmap().width() / job->image.size().width : 1.0;
    const ui::Image rendered = job->overlay->snapshot(scale);
    if (!rendered.isValid()) {
        fail(job, kTranslateFailed);
        return;
    }
    deliver(job, rendered);
}
