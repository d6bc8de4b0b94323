/*
 * Keeps the language choices of both meeting parties usable, maintains their subtitle rows and
 * writes a meeting's sentences to the history store. A fetched language list is merged with
 * built-in and stored entries, then the preference keys are checked against the result; selecting
 * and swapping work on those merged lists. startNewMeeting comes first for a meeting, because it
 * sets the historyId under which saveDetail files sentences. Rows are built by makeItem and shown
 * by appendItem, while storing them is a separate call. One preview flag per party tells whether
 * its last row may still be replaced.
 */
#include "meeting/meeting_view_model.h"

#include "api/f_network_tool.h"
#include "history/current_date_time_string.h"
#include "history/history_records.h"
#include "history/sqlite_data_manager.h"
#include "meeting/meeting_setting_view_model.h"
#include "platform/appkit/main_queue.h"

#include <QDateTime>
#include <QPointer>

namespace {

// Seconds with a fraction: 1500 ms gives 1.5.
double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

LanguageListModel entry(const char* letters, const QString& name, const char* original, const char* translation) {
    return {QString::fromUtf8(letters), name, QString::fromUtf8(original), QString::fromUtf8(translation)};
}

} // namespace

// Both pointers are borrowed: nothing here deletes them, so objects handed in must outlive the
// model.
MeetingViewModel::MeetingViewModel(FNetworkTool* network, SQLiteDataManager* store, QObject* parent)
    : QObject(parent), network_(network), store_(store) {}

MeetingViewModel::~MeetingViewModel() = default;

// Null falls back to the shared client, looked up on each call rather than at construction.
FNetworkTool& MeetingViewModel::network() const { return network_ ? *network_ : FNetworkTool::shared(); }

SQLiteDataManager& MeetingViewModel::store() const { return store_ ? *store_ : SQLiteDataManager::shared(); }

LanguageListModel MeetingViewModel::defaultMineSource() {
    return entry("Z", QStringLiteral("中文（普通话，简体）"), "zh-CN", "zh-Hans");
}
LanguageListModel MeetingViewModel::defaultMineTarget() { return entry("Y", QStringLiteral("英语"), "en-US", "en"); }
LanguageListModel MeetingViewModel::defaultOtherSource() {
    return entry("Y", QStringLiteral("英语（美国）"), "en-US", "en");
}
LanguageListModel MeetingViewModel::defaultOtherTarget() {
    return entry("J", QStringLiteral("简体中文"), "zh-CN", "zh-Hans");
}

// Ignoring the letters lets a server entry that differs from a built-in one only there count as
// the same language, so applyList does not list it twice.
bool MeetingViewModel::isEqual(const LanguageListModel& a, const LanguageListModel& b) {
    return a.name == b.name && a.originalKey == b.originalKey && a.translationKey == b.translationKey;
}

// The two lists may name one language differently: "英语" as target and "英语（美国）" as source share
// en-US/en. Swapping relies on this looser match.
bool MeetingViewModel::corresponds(const LanguageListModel& a, const LanguageListModel& b) {
    return isEqual(a, b) || (a.originalKey == b.originalKey && a.translationKey == b.translationKey);
}

void MeetingViewModel::fetchLanguages(int isOriginal) {
    const nlohmann::json params = {{"type", 4}, {"isOriginal", isOriginal}};
    QPointer<MeetingViewModel> weak(this);
    network().request(QStringLiteral("/api/language/getlist"), HTTPMethod::get, params,
                      [weak, isOriginal](FResponseStatus status, std::optional<nlohmann::json> json,
                                         std::optional<QString>) {
                          // The reply can arrive after the model is gone.
                          if (!weak)
                              return;
                          std::vector<LanguageListModel> list;
                          // A failed request or an unexpected reply leaves the list empty but
                          // still goes on to applyList, so the menus get at least the built-in and
                          // stored entries.
                          if (status == FResponseStatus::success && json && json->is_object()) {
                              const auto result = json->find("result");
                              if (result != json->end() && result->is_array())
                                  for (const auto& element : *result)
                                      if (element.is_object())
                                          list.push_back(LanguageListModel::fromJson(element));
                          }
                          // The lists and preferences are changed on the main queue, and the model
                          // may be destroyed before this block runs, hence the second check.
                          ui::MainQueue::async(weak, [weak, isOriginal, list] {
                              if (!weak)
                                  return;
                              weak->applyList(isOriginal == 1, list);
                              if (weak->onLanguagesChanged)
                                  weak->onLanguagesChanged();
                          });
                      });
}

// Server entries come first in their own order, then whatever is missing of the built-in and
// stored ones. With an empty server list and nothing stored, the source list becomes 中文（普通话，简体）
// and 英语（美国）, and each is written to its party's key.
void MeetingViewModel::applyList(bool isSource, const std::vector<LanguageListModel>& serverList) {
    Defaults& defaults = Defaults::shared();
    const auto firstKey = isSource ? DefaultsKeys::meetingLeftLanguage() : DefaultsKeys::meetingRightLanguage();
    const auto secondKey =
        isSource ? DefaultsKeys::meetingOtherLeftLanguage() : DefaultsKeys::meetingOtherRightLanguage();
    const LanguageListModel firstDefault = isSource ? defaultMineSource() : defaultMineTarget();
    const LanguageListModel secondDefault = isSource ? defaultOtherSource() : defaultOtherTarget();

    std::vector<LanguageListModel> merged = serverList;
    auto appendIfNew = [&merged](const std::optional<LanguageListModel>& candidate) {
        if (!candidate)
            return;
        for (const auto& present : merged)
            if (isEqual(present, *candidate))
                return;
        merged.push_back(*candidate);
    };
    appendIfNew(firstDefault);
    appendIfNew(secondDefault);
    // A stored choice the server does not list is kept as an entry, so the revalidation below
    // finds it and the user's selection survives.
    appendIfNew(defaults.get(firstKey));
    appendIfNew(defaults.get(secondKey));

    (isSource ? leftLanguages : rightLanguages) = merged;
    revalidate(firstKey, merged, firstDefault);
    revalidate(secondKey, merged, secondDefault);
}

// Writes the list's own copy of the wanted entry to the key, when nothing is stored or the stored
// copy differs from it. Without a match the key stays untouched.
void MeetingViewModel::revalidate(const DefaultsKeys::LanguageKey& key, const std::vector<LanguageListModel>& list,
                                  const LanguageListModel& builtIn) {
    Defaults& defaults = Defaults::shared();
    const auto stored = defaults.get(key);
    const LanguageListModel& wanted = stored ? *stored : builtIn;
    for (const auto& candidate : list) {
        if (isEqual(candidate, wanted)) {
            if (!stored || !(*stored == candidate))
                defaults.set(key, candidate);
            return;
        }
    }
}

void MeetingViewModel::select(const DefaultsKeys::LanguageKey& key, const std::vector<LanguageListModel>& list,
                              int index) {
    // An index outside the list, such as -1, keeps the previous choice. Before the first fetch the
    // list is empty, so every index is refused.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return;
    Defaults::shared().set(key, list[static_cast<size_t>(index)]);
}

void MeetingViewModel::selectLeftLanguage(int index) {
    select(DefaultsKeys::meetingLeftLanguage(), leftLanguages, index);
}
void MeetingViewModel::selectRightLanguage(int index) {
    select(DefaultsKeys::meetingRightLanguage(), rightLanguages, index);
}
// Both parties choose from the same source list; only the preference key differs.
void MeetingViewModel::selectOtherLeftLanguage(int index) {
    select(DefaultsKeys::meetingOtherLeftLanguage(), leftLanguages, index);
}
void MeetingViewModel::selectOtherRightLanguage(int index) {
    select(DefaultsKeys::meetingOtherRightLanguage(), rightLanguages, index);
}

// Each choice is looked up in the opposite list, since the entries there may carry other names.
// With the built-in entries, 中文（普通话，简体） to 英语 becomes 英语（美国） to 简体中文.
void MeetingViewModel::swap(const DefaultsKeys::LanguageKey& sourceKey, const DefaultsKeys::LanguageKey& targetKey) {
    Defaults& defaults = Defaults::shared();
    const auto source = defaults.get(sourceKey);
    const auto target = defaults.get(targetKey);
    if (!source || !target)
        return;
    // Takes the first match in list order, even if a later entry also has the same name.
    auto firstCorresponding = [](const std::vector<LanguageListModel>& list,
                                 const LanguageListModel& wanted) -> std::optional<LanguageListModel> {
        for (const auto& candidate : list)
            if (corresponds(candidate, wanted))
                return candidate;
        return std::nullopt;
    };
    const auto newSource = firstCorresponding(leftLanguages, *target);
    if (!newSource)
        return;
    const auto newTarget = firstCorresponding(rightLanguages, *source);
    if (!newTarget)
        return;
    // Written only after both lookups succeeded, so a swap that fails halfway leaves the pair as
    // it was.
    defaults.set(sourceKey, *newSource);
    defaults.set(targetKey, *newTarget);
}

void MeetingViewModel::swapMineLanguages() {
    swap(DefaultsKeys::meetingLeftLanguage(), DefaultsKeys::meetingRightLanguage());
}

void MeetingViewModel::swapOtherLanguages() {
    swap(DefaultsKeys::meetingOtherLeftLanguage(), DefaultsKeys::meetingOtherRightLanguage());
}

// Rows and flags must be reset together, or the next partial result would be taken for a
// replacement. The zero id makes saveDetail skip sentences until a new record exists. Listeners
// are not told here.
void MeetingViewModel::clearItems() {
    mineItems.clear();
    otherItems.clear();
    hasMinePreview = false;
    hasOtherPreview = false;
    historyId = 0;
}

bool MeetingViewModel::startNewMeeting(const QString& fileName) {
    clearItems();

    Defaults& defaults = Defaults::shared();
    HistoryRecord record;
    record.title = QStringLiteral("会议翻译");
    record.timeStr = nowSeconds();
    record.fileName = fileName;
    record.billType = 22;
    // The record names only the user's own language pair, not the other party's.
    if (auto source = defaults.get(DefaultsKeys::meetingLeftLanguage()))
        record.sourceLanguage = source->name;
    if (auto target = defaults.get(DefaultsKeys::meetingRightLanguage()))
        record.resultLanguage = target->name;
    record.index = 0;
    record.count = 0;
    record.time = currentDateTimeString();
    record.type = 22;
    const auto id = store().insertHistory(record);
    // Zero stands for a failed insert: rows can still be shown, but saveDetail stores none.
    historyId = id.value_or(0);

    // Called even when the insert failed, because the rows were cleared either way.
    if (onItemsChanged)
        onItemsChanged();
    return historyId > 0;
}

MeetingSubtitleItem MeetingViewModel::makeItem(MeetingSide side, const QString& sourceText,
                                               const QString& resultText) {
    MeetingSubtitleItem item;
    item.side = side;
    item.sourceText = speakerPrefixed(side, sourceText);
    item.resultText = resultText;
    return item;
}

// Settings are loaded for each sentence, so a changed speaker name affects later rows only. Name "
// Host " with "hello" gives "Host:hello"; a blank name adds no colon.
QString MeetingViewModel::speakerPrefixed(MeetingSide side, const QString& sourceText) {
    const MeetingSettingsModel settings = MeetingSettingViewModel().loadSettings();
    const QString name = partySettings(settings, side).speakerName.trimmed();
    return name.isEmpty() ? sourceText : name + QStringLiteral(":") + sourceText;
}

// Partial results overwrite one row until the final one settles it: "he" is added, "hello"
// replaces it, the final "hello." replaces that and clears the flag, and the next sentence gets a
// new row. Since list and flag are per party, both can speak at once without overwriting each
// other.
void MeetingViewModel::appendItem(const MeetingSubtitleItem& item, bool isFinal) {
    auto& list = item.side == MeetingSide::mine ? mineItems : otherItems;
    bool& preview = item.side == MeetingSide::mine ? hasMinePreview : hasOtherPreview;
    if (preview && !list.empty())
        list.back() = item;
    else
        list.push_back(item);
    preview = !isFinal;
}

// Removes the last row only while it is a preview; after a final result the flag is false and the
// row stays.
void MeetingViewModel::dropPreview(MeetingSide side) {
    auto& list = side == MeetingSide::mine ? mineItems : otherItems;
    bool& preview = side == MeetingSide::mine ? hasMinePreview : hasOtherPreview;
    if (preview && !list.empty())
        list.pop_back();
    preview = false;
}

void MeetingViewModel::saveDetail(const MeetingSubtitleItem& item) { saveDetail(store(), historyId, item); }

// Taking store and id as arguments lets a sentence be filed under a meeting other than the model's
// current one.
void MeetingViewModel::saveDetail(SQLiteDataManager& store, qint64 historyId, const MeetingSubtitleItem& item) {
    if (historyId <= 0)
        return;
    TranslationDetailRecord detail;
    detail.historyId = historyId;
    detail.time = currentDateTimeString();
    detail.timeStr = nowSeconds();
    detail.sourceText = item.sourceText;
    detail.resultText = item.resultText;
    detail.sourceColor = QStringLiteral("#f9f9f9");
    detail.resultColor = QStringLiteral("#f9f9f9");
    // The stream number is what tells the parties apart in the stored sentence: 0 for mine, 1 for
    // the other.
    detail.streamID = item.side == MeetingSide::mine ? 0 : 1;
    detail.aiResultText = QString();
    store.insertDetail(detail);
}

MeetingSettingsModel MeetingViewModel::loadSettings() { return MeetingSettingViewModel().loadSettings(); }

// Saves before notifying, so a listener that loads the settings again does not get the earlier
// ones.
void MeetingViewModel::saveSettings(const MeetingSettingsModel& model) {
    MeetingSettingViewModel().save(model);
    if (onSettingsChanged)
        onSettingsChanged(model);
}
