// The language lists of the two screen-translation modes, and how the page
// fills, picks, stores and swaps them.
#include "screen/screen_translate_vc.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "screen/screen_tool.h"

namespace {

struct Row {
    const char* name;
    const char* firstLetters;
    const char* originalKey;
    const char* translationKey;
};

std::vector<LanguageListModel> build(std::initializer_list<Row> rows) {
    std::vector<LanguageListModel> list;
    for (const Row& row : rows) {
        list.push_back(LanguageListModel::fromJson({{"name", row.name},
                                                    {"firstLetters", row.firstLetters},
                                                    {"originalKey", row.originalKey},
                                                    {"translationKey", row.translationKey}}));
    }
    return list;
}

const QString kAuto = QStringLiteral("自动检测");
const QString kEnglish = QStringLiteral("英文");
const QString kChinese = QStringLiteral("中文");

bool serverMode(int mode) { return mode == 1; }

DefaultsKeys::LanguageKey sourceKey(int mode) {
    return serverMode(mode) ? DefaultsKeys::leftVipModel() : DefaultsKeys::leftModel();
}
DefaultsKeys::LanguageKey targetKey(int mode) {
    return serverMode(mode) ? DefaultsKeys::rightVipModel() : DefaultsKeys::rightModel();
}

int indexOfName(const std::vector<LanguageListModel>& list, const QString& name) {
    if (name.isEmpty()) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

// Fills a pop-up with the list's names and selects the stored name, or the
// mode's default when the stored name is not in the list. The chosen index.
int fill(ui::PopUpButton* button, const std::vector<LanguageListModel>& list,
         const std::optional<LanguageListModel>& stored, const QString& fallback) {
    button->removeAllItems();
    QStringList names;
    for (const auto& entry : list) names.append(entry.name);
    button->addItemsWithTitles(names);
    int index = stored ? indexOfName(list, stored->name) : -1;
    if (index < 0) index = indexOfName(list, fallback);
    if (index < 0 && !list.empty()) index = 0;
    if (index >= 0) button->selectItemAtIndex(index);
    return index;
}

}  // namespace

std::vector<LanguageListModel> ScreenTranslateVC::serverModeLanguages(int which) {
    auto list = build({
        {"中文", "Z", "zh", "zh"},          {"英文", "Y", "en", "en"},       {"自动检测", "Z", "auto", "auto"},
        {"日语", "R", "jp", "jp"},          {"韩语", "H", "kor", "kor"},     {"葡萄牙语", "P", "pt", "pt"},
        {"法语", "F", "fra", "fra"},        {"德语", "D", "de", "de"},       {"意大利语", "Y", "it", "it"},
        {"西班牙", "X", "spa", "spa"},      {"俄语", "E", "ru", "ru"},       {"荷兰语", "H", "nl", "nl"},
        {"马来语", "M", "may", "may"},      {"丹麦语", "D", "dan", "dan"},   {"瑞典语", "R", "swe", "swe"},
        {"印尼语", "Y", "id", "id"},        {"波兰语", "B", "pl", "pl"},     {"罗马尼亚语", "L", "rom", "rom"},
        {"土耳其语", "T", "tr", "tr"},      {"希腊语", "X", "el", "el"},     {"匈牙利语", "X", "hu", "hu"},
    });
    if (which == 2) list.erase(list.begin() + 2);  // "自动检测" only as a source
    return list;
}

std::vector<LanguageListModel> ScreenTranslateVC::localModeLanguages(int which) {
    if (which == 2) {
        return build({
            {"英文", "Y", "en-US", "en"},  {"中文", "Z", "zh", "zh"},       {"日语", "R", "ja", "ja"},
            {"韩语", "H", "kor", "ko"},    {"葡萄牙语", "P", "pt", "pt"},  {"法语", "F", "fra", "fr"},
            {"德语", "D", "de", "de"},     {"意大利语", "Y", "it", "it"},  {"西班牙", "X", "es", "es"},
            {"俄语", "E", "ru", "ru"},     {"荷兰语", "H", "nl", "nl"},    {"马来语", "M", "may", "may"},
            {"丹麦语", "D", "dan", "dan"}, {"瑞典语", "R", "swe", "swe"},  {"印尼语", "Y", "id", "id"},
            {"波兰语", "B", "pl", "pl"},   {"罗马尼亚语", "L", "rom", "rom"}, {"土耳其语", "T", "tr", "tr"},
            {"希腊语", "X", "el", "el"},   {"匈牙利语", "X", "hu", "hu"},
        });
    }
    return build({
        {"英文", "Y", "en-US", "en"},      {"日语", "R", "ja-JP", "ja"},     {"韩语", "H", "ko-KR", "ko"},
        {"法语", "F", "fr-FR", "fr"},      {"意大利语", "Y", "it-IT", "it"}, {"德语", "D", "de-DE", "de"},
        {"西班牙", "X", "es-ES", "es"},    {"葡萄牙语", "P", "pt-BR", "pt"}, {"中文", "Z", "zh-Hans", "zh"},
        {"中文繁体", "Z", "zh-Hant", "zh"}, {"粤语", "Y", "yue-Hans", "zh"},  {"粤语繁体", "Y", "yue-Hant", "zh"},
        {"俄语", "E", "ru-RU", "ru"},      {"乌克兰语", "W", "uk-UA", "uk"},
    });
}

void ScreenTranslateVC::setLanguagesForMode() {
    const bool server = serverMode(mode());
    leftLanguages = server ? serverModeLanguages(1) : localModeLanguages(1);
    rightLanguages = server ? serverModeLanguages(2) : localModeLanguages(2);
}

void ScreenTranslateVC::reloadSourceLanguages() {
    const int m = mode();
    const int index = fill(sourceBtn_, leftLanguages, Defaults::shared().get(sourceKey(m)),
                           serverMode(m) ? kAuto : kEnglish);
    if (index < 0) return;
    leftModel = leftLanguages[index];
    applySourceLanguage();
}

void ScreenTranslateVC::reloadTargetLanguages() {
    const int index = fill(targetBtn_, rightLanguages, Defaults::shared().get(targetKey(mode())), kChinese);
    if (index < 0) return;
    rightModel = rightLanguages[index];
    applyTargetLanguage();
}

void ScreenTranslateVC::applySourceLanguage() {
    if (!leftModel) return;
    ScreenTool::shared().setLeftModel(*leftModel);
    Defaults::shared().set(sourceKey(mode()), *leftModel);
}

void ScreenTranslateVC::applyTargetLanguage() {
    if (!rightModel) return;
    ScreenTool::shared().rightModel = *rightModel;
    Defaults::shared().set(targetKey(mode()), *rightModel);
}

void ScreenTranslateVC::toSelct() {
    const int index = sourceBtn_->indexOfSelectedItem();
    if (index < 0 || index >= int(leftLanguages.size())) return;
    leftModel = leftLanguages[index];
    applySourceLanguage();
}

void ScreenTranslateVC::toSelct1() {
    const int index = targetBtn_->indexOfSelectedItem();
    if (index < 0 || index >= int(rightLanguages.size())) return;
    rightModel = rightLanguages[index];
    applyTargetLanguage();
}

void ScreenTranslateVC::didTap1() {
    Defaults& defaults = Defaults::shared();
    const int m = mode();
    const auto storedSource = defaults.get(sourceKey(m));
    const auto storedTarget = defaults.get(targetKey(m));
    if (serverMode(m)) {
        // "自动检测" cannot become a target: nothing to swap then.
        if (!storedSource || !storedTarget || storedSource->name == kAuto) return;
        leftModel = *storedTarget;
        rightModel = *storedSource;
        applySourceLanguage();
        applyTargetLanguage();
        setLanguagesForMode();
        reloadSourceLanguages();
        reloadTargetLanguages();
        return;
    }
    // The two on-device lists differ: swap by name, only when both exist.
    const int source = storedTarget ? indexOfName(leftLanguages, storedTarget->name) : -1;
    const int target = storedSource ? indexOfName(rightLanguages, storedSource->name) : -1;
    if (source < 0 || target < 0) return;
    defaults.set(DefaultsKeys::leftModel(), leftLanguages[source]);
    defaults.set(DefaultsKeys::rightModel(), rightLanguages[target]);
    leftModel = leftLanguages[source];
    rightModel = rightLanguages[target];
    applySourceLanguage();
    applyTargetLanguage();
    sourceBtn_->selectItemAtIndex(source);
    targetBtn_->selectItemAtIndex(target);
}
