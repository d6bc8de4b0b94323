/*
 * Gives history tests a throwaway world to run in, with helpers that seed it and helpers that read
 * the outcome. SetUp() builds the store and the recording tool and routes save panels to the
 * fixture; TearDown() undoes the process-wide parts. Sessions reach the code under test by two
 * separate routes, the saved list (saveList) and the database (insertDbSession), and
 * writeRecording adds the audio files. The alert and success helpers read the shared tip view, so
 * their answers reflect whatever the code last did to it.
 */
#pragma once

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "store/defaults_fixture.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/save_panel.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"
#include "shell/tip_alert_view.h"
#include "voice/recording_tool.h"

// Preferences, a history database and a recordings folder in a temporary
// folder; a recording tool over fake audio; and a save panel that answers
// `panelAnswer` (none: "cancelled") and notes the names it proposed.
class HistoryViewsFixture : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        QString failure;
        // On failure the assertion leaves SetUp() at once, so the tool and the panel presenter are
        // not set; GoogleTest then skips the test body but still runs TearDown().
        store = SQLiteDataManager::setup(dir.filePath(QStringLiteral("Documents/Tolkaro")), failure);
        ASSERT_TRUE(store) << failure.toStdString();
        recordings = dir.filePath(QStringLiteral("Documents"));
        tool = std::make_unique<RecordingTool>(recordings, queues, players);
        // The presenter reads panelAnswer when a panel is presented, so a test may change the
        // answer between two panels.
        ui::SavePanel::setPresenter([this](const ui::SavePanel& panel) -> std::optional<QString> {
            proposedNames << panel.nameFieldStringValue;
            return panelAnswer;
        });
    }
    void TearDown() override {
        // The presenter is static and captures this fixture, so it must go before the fixture is
        // destroyed, or a later panel would call into a dead object.
        ui::SavePanel::setPresenter(nullptr);
        TipAlertView::shared().sureTip();
        TipAlertView::shared().sureTip1();
        DefaultsFixture::TearDown();
    }

    static VtHistoryListModel session(const QString& fileName, double timeStr, const QString& time = {},
                                      int lines = 0) {
        VtHistoryListModel s;
        s.timeStr = timeStr;
        // The file name ends the title, which keeps rows distinguishable: session("0", ...) is
        // titled "同声传译 0", and the numbered list shows it in its first row as "1.同声传译 0".
        s.title = QStringLiteral("同声传译 ") + fileName;
        s.time = time.isEmpty() ? QStringLiteral("2026-12-12 10:00:00") : time;
        s.fileName = fileName;
        s.type = 1;
        for (int i = 0; i < lines; ++i) {
            VtTranslationHistoryDetailsModel line;
            line.time = QStringLiteral("2026-12-12 10:00:0%1").arg(i);
            line.sourceText = QStringLiteral("原文 %1").arg(i);
            line.resultText = QStringLiteral("translation %1").arg(i);
            s.models.push_back(line);
        }
        return s;
    }

    // Stores a profile with this id, as a sign-in does.
    void signIn(const QString& userId) {
        // A braced pair that starts with a string becomes a JSON object, so signIn("42") stores
        // {"userId": "42"}, not an array.
        defaults().set(Defaults::Key<nlohmann::json>{QStringLiteral("userInfo"), {}},
                       nlohmann::json{{"userId", userId.toStdString()}});
    }

    static void saveList(const std::vector<VtHistoryListModel>& sessions) {
        // Loading first means only the sessions are replaced; anything else the loaded list
        // carries is saved back with them.
        SavedSessionList list = SavedSessionList::load();
        list.sessions = sessions;
        list.save();
    }
    static std::vector<VtHistoryListModel> storedList() { return SavedSessionList::load().sessions; }

    // A database session with sentences given as (streamID, timeStr).
    qint64 insertDbSession(const QString& fileName, double timeStr, int type,
                           const std::vector<std::pair<int, double>>& sentences = {}) {
        HistoryRecord record;
        record.title = type == 22 ? QStringLiteral("会议翻译") : QStringLiteral("面试翻译");
        record.timeStr = timeStr;
        record.fileName = fileName;
        record.time = QStringLiteral("2026-12-12 09:00:00");
        record.type = type;
        // A failed insert yields -1, which the details below then carry as their historyId and the
        // caller gets back.
        const qint64 id = store->insertHistory(record).value_or(-1);
        for (const auto& [streamID, at] : sentences) {
            TranslationDetailRecord detail;
            detail.historyId = id;
            detail.streamID = streamID;
            detail.timeStr = at;
            detail.sourceText = QStringLiteral("s%1").arg(streamID);
            detail.resultText = QStringLiteral("r%1").arg(streamID);
            detail.sourceColor = QStringLiteral("#111111");
            detail.resultColor = QStringLiteral("#222222");
            store->insertDetail(detail);
        }
        return id;
    }

    // A real recording as the session recorder writes it: CAF, 16-bit PCM.
    QString writeRecording(const QString& name, int frames, int rate = 44100, int channels = 2) {
        // sf_open creates the file but not its folder.
        QDir().mkpath(recordings);
        const QString path = QDir(recordings).filePath(name + QStringLiteral(".caf"));
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        EXPECT_TRUE(file);
        // Samples are interleaved: 100 stereo frames need 200 shorts, while sf_writef_short below
        // counts frames.
        std::vector<short> samples(size_t(frames) * size_t(channels));
        // A repeatable, non-silent pattern within -1000 to 999: index 0 gives -1000, 1 gives -963,
        // and 55 wraps to -965.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = short((i * 37) % 2000 - 1000);
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        return path;
    }

    static bool alertShown() {
        // Being attached to a superview is what counts as shown; alertText() reads the label
        // either way, so check both.
        return TipAlertView::shared().tipView()->superview() != nullptr;
    }
    static QString alertText() { return TipAlertView::shared().tipView()->tipLab()->stringValue(); }
    static bool successShown() { return TipAlertView::shared().suceessView()->superview() != nullptr; }
    static QString successText() { return TipAlertView::shared().suceessView()->tipLab()->stringValue(); }

    std::unique_ptr<SQLiteDataManager> store;
    QString recordings;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    // Declared after the two factories it is built from, so it is destroyed before them.
    std::unique_ptr<RecordingTool> tool;
    std::optional<QString> panelAnswer;
    QStringList proposedNames;
};
