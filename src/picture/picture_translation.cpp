#include "picture/picture_translation.h"

#include "store/defaults.h"
#include "api/json_reading.h"
#include "picture/picture_codec.h"
#include "screen/screen_translation_model.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace {

struct Row {
    const char* name;
    const char* firstLetters;
    const char* key;
};

const Row kRows[] = {
    {"中文", "Z", "zh"},     {"英文", "Y", "en"},     {"自动检测", "Z", "auto"}, {"日语", "R", "jp"},
    {"韩语", "H", "kor"},    {"葡萄牙语", "P", "pt"}, {"法语", "F", "fra"},      {"德语", "D", "de"},
    {"意大利语", "Y", "it"}, {"西班牙", "X", "spa"},  {"俄语", "E", "ru"},       {"荷兰语", "H", "nl"},
    {"马来语", "M", "may"},  {"丹麦语", "D", "dan"},  {"瑞典语", "R", "swe"},    {"印尼语", "Y", "id"},
    {"波兰语", "B", "pl"},   {"罗马尼亚语", "L", "rom"}, {"土耳其语", "T", "tr"}, {"希腊语", "X", "el"},
    {"匈牙利语", "X", "hu"},
};

QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

std::vector<LanguageListModel> pictureLanguageTable(int kind) {
    std::vector<LanguageListModel> list;
    for (const Row& row : kRows) {
        if (kind != 1 && std::string_view(row.key) == "auto") continue;
        list.push_back(LanguageListModel::fromJson(
            {{"name", row.name}, {"firstLetters", row.firstLetters}, {"originalKey", row.key}, {"translationKey", row.key}}));
    }
    return list;
}

QString pictureTranslationPath(const LanguageListModel& source, const LanguageListModel& target) {
    return QStringLiteral("/api/Translation/BaiduTanslation?from=") + encoded(source.originalKey) +
           QStringLiteral("&to=") + encoded(target.translationKey) + QStringLiteral("&paste=1&type=5");
}

PictureReply readPictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                              const ui::Image& uploaded, const QString& form, const QString& to) {
    PictureReply reply;
    if (status != FResponseStatus::success || !json || !json->is_object()) return reply;
    const nlohmann::json result = json->value("result", nlohmann::json::object());
    if (jsonMemberInt(result, "error_code") != 0) {
        reply.kind = PictureReply::Kind::refused;
        reply.errorMessage = jsonMemberText(result, "error_msg");
        return reply;
    }
    reply.kind = PictureReply::Kind::damaged;
    const ScreenTranslationModel model(result.is_object() ? result.value("data", nlohmann::json()) : nlohmann::json());
    const auto translated = decodeTranslatedPicture(model.pasteImg);
    if (!translated) return reply;
    const auto oldText = storedPictureText(uploaded);
    const auto newText = storedPictureText(*translated);
    if (!oldText || !newText) return reply;

    const QDateTime now = QDateTime::currentDateTime();
    PictureHistoryModel entry;
    entry.timeStr = double(now.toMSecsSinceEpoch()) / 1000.0;
    // The shortest decimal text that reads back to the same number.
    entry.title = QString::number(entry.timeStr, 'f', QLocale::FloatingPointShortest);
    entry.time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    entry.oldImgage = *oldText;
    entry.newImgage = *newText;
    entry.sourceText = model.sumSrc;
    entry.resultText = model.sumDst;
    entry.form = form;
    entry.to = to;
    reply.kind = PictureReply::Kind::translated;
    reply.entry = std::move(entry);
    return reply;
}

std::vector<PictureHistoryModel> storedPictureHistory() {
    return Defaults::shared().get(Defaults::imageHistorysKey());
}

void storePictureHistory(const std::vector<PictureHistoryModel>& history) {
    Defaults::shared().set(Defaults::imageHistorysKey(), history);
}

void appendPictureHistory(const PictureHistoryModel& entry) {
    auto history = storedPictureHistory();
    history.push_back(entry);
    storePictureHistory(history);
}
