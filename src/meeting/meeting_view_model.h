#pragma once

#include "api/language_list_model.h"
#include "api/meeting_settings_model.h"
#include "api/preference_keys.h"
#include "voice/meeting_side.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class FNetworkTool;
class SQLiteDataManager;

// One subtitle row of a meeting party.
struct MeetingSubtitleItem {
    MeetingSide side = MeetingSide::mine;
    QString sourceText; // with the party's speaker prefix
    QString resultText; // may be empty

    bool operator==(const MeetingSubtitleItem&) const = default;
};

// The model behind the meeting window: the two language lists of the four
// pop-ups, the four chosen languages kept valid in the preferences, the rows
// of both parties with their live preview row, and the meeting's history
// record with its sentences. Main thread only.
class MeetingViewModel : public QObject {
    Q_OBJECT
public:
    // The REST client and history store default to the shared ones.
    explicit MeetingViewModel(FNetworkTool* network = nullptr, SQLiteDataManager* store = nullptr,
                              QObject* parent = nullptr);
    ~MeetingViewModel() override;

    std::function<void()> onLanguagesChanged;
    std::function<void(const MeetingSettingsModel&)> onSettingsChanged;
    std::function<void()> onItemsChanged;

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::vector<MeetingSubtitleItem> mineItems;
    std::vector<MeetingSubtitleItem> otherItems;
    qint64 historyId = 0;
    bool hasMinePreview = false;
    bool hasOtherPreview = false;

    // isOriginal 1: the source list; any other value: the target list.
    void fetchLanguages(int isOriginal);
    void selectLeftLanguage(int index);
    void selectRightLanguage(int index);
    void selectOtherLeftLanguage(int index);
    void selectOtherRightLanguage(int index);
    void swapMineLanguages();
    void swapOtherLanguages();
    // Clears the rows and forgets the last meeting's history record.
    void clearItems();
    // Clears the rows and writes a new history record; false when the record
    // could not be written (the meeting then stores no sentences).
    bool startNewMeeting(const QString& fileName);
    MeetingSubtitleItem makeItem(MeetingSide side, const QString& sourceText, const QString& resultText);
    // `sourceText` with the party's speaker name in front, as the stored
    // settings name it.
    static QString speakerPrefixed(MeetingSide side, const QString& sourceText);
    void appendItem(const MeetingSubtitleItem& item, bool isFinal);
    // The party's sentence being spoken ended with nothing recognised: its
    // preview item goes.
    void dropPreview(MeetingSide side);
    void saveDetail(const MeetingSubtitleItem& item);
    // A sentence of the meeting `historyId` into `store`.
    static void saveDetail(SQLiteDataManager& store, qint64 historyId, const MeetingSubtitleItem& item);
    MeetingSettingsModel loadSettings();
    void saveSettings(const MeetingSettingsModel& model);

    // The built-in entries of the four keys.
    static LanguageListModel defaultMineSource();
    static LanguageListModel defaultMineTarget();
    static LanguageListModel defaultOtherSource();
    static LanguageListModel defaultOtherTarget();
    // Same name and codes (the letters are ignored).
    static bool isEqual(const LanguageListModel& a, const LanguageListModel& b);
    // Equal, or the same two codes.
    static bool corresponds(const LanguageListModel& a, const LanguageListModel& b);

    // The rows of a party.
    const std::vector<MeetingSubtitleItem>& items(MeetingSide side) const {
        return side == MeetingSide::mine ? mineItems : otherItems;
    }

private:
    void applyList(bool isSource, const std::vector<LanguageListModel>& serverList);
    void revalidate(const DefaultsKeys::LanguageKey& key, const std::vector<LanguageListModel>& list,
                    const LanguageListModel& builtIn);
    void select(const DefaultsKeys::LanguageKey& key, const std::vector<LanguageListModel>& list, int index);
    void swap(const DefaultsKeys::LanguageKey& sourceKey, const DefaultsKeys::LanguageKey& targetKey);
    FNetworkTool& network() const;
    SQLiteDataManager& store() const;

    FNetworkTool* network_;
    SQLiteDataManager* store_;
};
