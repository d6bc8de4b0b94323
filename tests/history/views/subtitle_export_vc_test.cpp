/*
 * Checks the text and the file names of an export, then runs the export page in a window: listing,
 * deleting, opening a session's detail and exporting it as text or audio. Work on the page ends
 * through the event loop, so the helpers wait for a listing or a removal to finish before they
 * touch rows. An export goes from the row to the detail popup, to the chooser, to the save panel
 * answered by panelAnswer, and ends in an alert. Alerts and the pasteboard outlive a single step,
 * so tests that repeat a step dismiss or reset them in between.
 */
#include "history/views/subtitle_export_vc.h"

#include <sndfile.h>
#include <unistd.h>

#include <QFileDevice>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "history/views/session_export.h"
#include "history/views/session_rows.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "history_views_fixture.h"
#include "shell/setting_select_btn_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/pasteboard.h"
#include "shell/shell_test_support.h"
#include "support/audio_test_support.h"
#include "support/earlier_recording.h"
#include "support/wait_until.h"

namespace {

using nlohmann::json;

TEST(SessionTextExport, ThreeLinesPerSentenceJoinedByLineFeeds) {
    // Builds a session from triples of time, source and result, and returns the bytes that would
    // be exported.
    auto lines = [](std::vector<std::array<const char*, 3>> sentences) {
        VtHistoryListModel s;
        for (const auto& [time, source, result] : sentences) {
            VtTranslationHistoryDetailsModel line;
            line.time = QString::fromUtf8(time);
            line.sourceText = QString::fromUtf8(source);
            line.resultText = QString::fromUtf8(result);
            s.models.push_back(line);
        }
        return session_export::text(s);
    };
    EXPECT_EQ(lines({}), QByteArray()) << "no sentences: an empty file";
    // Six pieces are joined by five line feeds, so the file does not end in one.
    EXPECT_EQ(lines({{"t1", "你好", "hello"}, {"t2", "再见", "bye"}}),
              QByteArray("t1\n你好\nhello\nt2\n再见\nbye"));
    // A text with its own line break takes more than one line, and the empty result still gets its
    // separator: that is the final line feed here.
    EXPECT_EQ(lines({{"t1", "a\nb", ""}}), QByteArray("t1\na\nb\n")) << "texts go as they are";
}

TEST(SessionTextExport, ProposedNamesComeFromDigitsOnly) {
    VtHistoryListModel s;
    // The names show neither the fraction nor a rounding up to 1765533601.
    s.timeStr = 1765533600.75;
    s.fileName = QStringLiteral("1765533600");
    EXPECT_EQ(session_export::textFileName(s), QStringLiteral("1765533600.txt"));
    EXPECT_EQ(session_export::audioFileName(s), QStringLiteral("1765533600.wav"));
    // Neither value can supply a name now: infinity has no digits and the file name is a path.
    // Each kind of export then falls back to its own fixed name.
    s.timeStr = std::numeric_limits<double>::infinity();
    s.fileName = QStringLiteral("../../etc/passwd");
    EXPECT_EQ(session_export::textFileName(s), QStringLiteral("字幕.txt"));
    EXPECT_EQ(session_export::audioFileName(s), QStringLiteral("录音.wav"));
}

class ExportPageTest : public HistoryViewsFixture {
protected:
    void SetUp() override {
        HistoryViewsFixture::SetUp();
        host = std::make_unique<TestWindow>(900, 600);
    }
    // The page goes before the window that shows its view, and both go before the fixture is torn
    // down, because the page was built on the fixture's tool.
    void TearDown() override {
        owner.reset();
        host.reset();
        HistoryViewsFixture::TearDown();
    }
    // The page in the window, as the settings window hosts it.
    SubtitleExportVC* show() {
        owner = std::make_unique<SubtitleExportVC>(tool.get());
        page = owner.get();
        host->content()->addSubview(page->view());
        page->view()->setFrame(ui::Rect(300, 0, 600, 500));
        page->loadData();
        listed();
        return page;
    }
    // The listing under way, if any, has brought its rows.
    void listed() {
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); })) << "the listing never came";
        // Cells need their frames before a test can click on them.
        host->content()->layoutSubtreeIfNeeded();
    }
    // Clicks the row's delete tile and waits for the store's answer (a
    // removal is answered through the event loop) and any listing it asked.
    void clickDelete(int row) {
        // A listing still under way could replace the rows, so it has to end before the cell is
        // looked up.
        listed();
        auto* shown = cell(row);
        ASSERT_TRUE(shown);
        clickView(shown->delBtn());
        // The order of the two waits matters: the answer to a delete may start a new listing, so
        // the listing is awaited second.
        EXPECT_TRUE(waitUntil([&] { return !page->removalsUnderWay(); })) << "the delete was never answered";
        listed();
    }
    SubtitleExportCell* cell(int row) {
        return qobject_cast<SubtitleExportCell*>(page->contentView()->mTableView()->viewAtColumn(0, row, true));
    }
    template <class T>
    T* topmost() {
        const auto views = host->content()->subviews();
        // Goes from the last subview to the first, so that the popup added latest is found when an
        // older one of the same type is still there.
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (auto* v = qobject_cast<T*>(*it)) return v;
        return nullptr;
    }
    QStringList shownFileNames() {
        listed();
        QStringList names;
        for (const auto& s : page->contentView()->dataArr) names << s.fileName;
        return names;
    }
    // Opens row's detail, then its chooser, and picks `choice` there.
    void exportRow(int row, int choice) {
        // Each click adds the next popup to the window's content, where topmost() finds it. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        clickView(cell(row)->exportBtn());
        auto* detail = topmost<SubtitleDetailAlertView>();
        ASSERT_TRUE(detail);
        clickView(detail->iconImg());
        auto* chooser = topmost<SubtitleDetailAlertShareView>();
        ASSERT_TRUE(chooser);
        // 1 stands for text and 2 for audio, the same numbers the chooser reports.
        clickView(choice == 1 ? chooser->selectLab() : chooser->select1Lab());
    }

    std::unique_ptr<TestWindow> host;
    std::unique_ptr<SubtitleExportVC> owner;
    QPointer<SubtitleExportVC> page;
};

TEST_F(ExportPageTest, ListsNewestTimeFirstKeepingStoredOrderAmongEqualTimes) {
    // "3" and "3b" have the same time, so only their stored order decides which of them comes
    // first.
    saveList({session("2", 2, "2026-12-02 10:00:00"), session("3", 3, "2026-12-03 10:00:00"),
              session("3b", 3, "2026-12-03 10:00:00")});
    show();
    EXPECT_EQ(shownFileNames(), QStringList({"3", "3b", "2"}));
    // In the 600x500 page this leaves 20 free at the right, and 60 of the height split into 20 and
    // 40.
    EXPECT_EQ(page->contentView()->frame(), ui::Rect(0, 20, 580, 440));
}

// The row's session alone goes: the others stay in their stored order (the
// list is not written again), an element no reader understands too.
TEST_F(ExportPageTest, DeletingTheFirstRowRemovesTheNewestAndLeavesTheOthersAsStoredKeepingUnreadableEntries) {
    saveList({session("1", 1, "2026-12-01 10:00:00"), session("3", 3, "2026-12-03 10:00:00"),
              session("2", 2, "2026-12-02 10:00:00")});
    // An element no reader understands stays in the stored list.
    json raw = defaults().get(Defaults::Key<json>{QStringLiteral("historys"), json::array()});
    raw.push_back(json{{"title", "bad"}});
    defaults().set(Defaults::Key<json>{QStringLiteral("historys"), {}}, raw);
    show();
    clickDelete(0);
    EXPECT_TRUE(alertShown());
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    QStringList stored;
    for (const auto& s : storedList()) stored << s.fileName;
    // Stored as 1, 3, 2 and shown as 3, 2, 1. Removing 3 leaves 1, 2; writing back the shown order
    // would have given 2, 1.
    EXPECT_EQ(stored, QStringList({"1", "2"}));
    EXPECT_EQ(SavedSessionList::load().unreadable.size(), 1u);
    EXPECT_EQ(shownFileNames(), QStringList({"2", "1"}));
}

TEST_F(ExportPageTest, DeletingARowDeletesTheSessionItShowsEvenAfterTheListChanged) {
    saveList({session("1", 1, "2026-12-01 10:00:00"), session("2", 2, "2026-12-02 10:00:00")});
    show();
    ASSERT_EQ(shownFileNames(), QStringList({"2", "1"}));
    // A running session saves a newer entry meanwhile: positions shift.
    auto list = storedList();
    // The page still shows 2, 1, while a new listing would give 9, 2, 1. A delete by position
    // would therefore take session 2 for row 1.
    list.push_back(session("9", 9, "2026-12-09 10:00:00"));
    saveList(list);
    clickDelete(1);
    QStringList stored;
    for (const auto& s : storedList()) stored << s.fileName;
    EXPECT_EQ(stored, QStringList({"2", "9"})) << "the shown session 1 goes, not the one now at row 1";
    EXPECT_EQ(shownFileNames(), QStringList({"9", "2"})) << "the list changed: it is read again";
    // A row whose session is gone deletes nothing and says so.
    saveList({session("9", 9, "2026-12-09 10:00:00")});
    // Dismisses the alert of the first delete, so that the check below sees the alert of the
    // second.
    TipAlertView::shared().sureTip();
    clickDelete(1);
    EXPECT_TRUE(alertShown());
    EXPECT_NE(alertText(), QStringLiteral("删除成功"));
    EXPECT_EQ(storedList().size(), 1u);
    EXPECT_EQ(shownFileNames(), QStringList({"9"})) << "and the list is read again";
}

// Another copy of the program holds the preferences' write lock past the
// busy wait: the delete is said to have failed and the session stays; once
// the lock is gone the same click deletes it.
TEST_F(ExportPageTest, ADeleteThePreferencesDidNotTakeIsSaidAndTheSessionStays) {
    saveList({session("1", 1, "2026-12-01 10:00:00"), session("2", 2, "2026-12-02 10:00:00")});
    show();
    {
        // Held until the inner block ends, so the alert is checked under the lock and the second
        // click runs without it.
        HeldWriteLock lock(path);
        clickDelete(0);
        EXPECT_EQ(alertText(), session_rows::deleteFailedMessage());
    }
    EXPECT_EQ(storedList().size(), 2u);
    EXPECT_EQ(shownFileNames(), QStringList({"2", "1"}));
    TipAlertView::shared().sureTip();
    clickDelete(0);
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    ASSERT_EQ(storedList().size(), 1u);
    EXPECT_EQ(storedList()[0].fileName, QStringLiteral("1"));
    EXPECT_EQ(shownFileNames(), QStringList({"1"}));
}

TEST_F(ExportPageTest, ViewAndExportBothOpenTheDetailWithTheSessionsSentences) {
    saveList({session("1765533600", 1765533600, "2026-12-01 10:00:00", 2)});
    show();
    clickView(cell(0)->lookBtn());
    auto* detail = topmost<SubtitleDetailAlertView>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->dataArr.size(), 2u);
    EXPECT_EQ(detail->model->fileName, QStringLiteral("1765533600"));
    // The popup covers the whole window content, not just the page, which starts at x 300 and is
    // 600x500.
    EXPECT_EQ(detail->frame(), ui::Rect(0, 0, 900, 600));
    // A name is recorded when the save panel is asked for, so an empty list means that no panel
    // was opened.
    EXPECT_TRUE(proposedNames.isEmpty()) << "nothing exported before a choice";
    // Closes the first popup; otherwise the search below could find it again and pass without the
    // export button doing anything.
    detail->didTap1();
    clickView(cell(0)->exportBtn());
    EXPECT_TRUE(topmost<SubtitleDetailAlertView>());
}

TEST_F(ExportPageTest, AConfirmedTextExportWritesTheFileCopiesItsUrlAndAlertsAQuarterSecondLater) {
    saveList({session("1765533600", 1765533600.5, "2026-12-01 10:00:00", 2)});
    show();
    // The space and the non-ASCII letters take such a name through both the writing and the copied
    // URL.
    const QString target = dir.filePath(QStringLiteral("out/字幕 1.txt"));
    QDir().mkpath(dir.filePath("out"));
    panelAnswer = target;
    exportRow(0, 1);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    EXPECT_EQ(proposedNames, QStringList({"1765533600.txt"}));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two sentences of three lines each; a line feed at the end would make it seven.
    EXPECT_EQ(file.readAll().split('\n').size(), 6);
    EXPECT_EQ(ui::Pasteboard::general().string(), QUrl::fromLocalFile(target).toString());
    // Checked as soon as the file exists, so it holds only while the alert is still being held
    // back.
    EXPECT_FALSE(successShown()) << "the alert comes a moment later";
    ASSERT_TRUE(waitUntil([] { return successShown(); }, 2000));
    EXPECT_EQ(successText(), SubtitleExportVC::textExportMessage());
    EXPECT_FALSE(topmost<SubtitleDetailAlertShareView>() && topmost<SubtitleDetailAlertShareView>()->superview())
        << "the chooser is gone";
    EXPECT_TRUE(topmost<SubtitleDetailAlertView>()) << "the detail stays";
}

TEST_F(ExportPageTest, ACancelledPanelDoesNothing) {
    saveList({session("1765533600", 1765533600, "2026-12-01 10:00:00", 2)});
    show();
    ui::Pasteboard::general().setString(QStringLiteral("before"));
    // An empty answer stands for a cancelled panel.
    panelAnswer.reset();
    exportRow(0, 1);
    // Waits until the panel has really been asked; without this the checks could pass before the
    // export got that far.
    ASSERT_TRUE(waitUntil([&] { return !proposedNames.isEmpty(); }));
    // Longer than the quarter second by which a success alert is delayed, so a wrong one would
    // have shown by now.
    runEventLoopFor(400);
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("before"));
    EXPECT_FALSE(successShown());
    EXPECT_FALSE(alertShown());
}

TEST_F(ExportPageTest, AFailedWriteIsReportedAndCopiesNothing) {
    saveList({session("1765533600", 1765533600, "2026-12-01 10:00:00", 2)});
    // Without a recording, choice 2 would stop at the missing file and never reach the failing
    // write.
    writeRecording(QStringLiteral("1765533600"), 100);
    show();
    // A folder that is a plain file fails for everyone; a read-only folder
    // for all but root.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList targets = {blocker.fileName() + QStringLiteral("/a.txt")};
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root may write despite the folder's permissions, so this target is tried only for other
    // users. That makes four rounds, or two as root.
    if (::geteuid() != 0) targets << locked + QStringLiteral("/a.txt");
    for (const QString& target : targets) {
        for (int choice : {1, 2}) {
            SCOPED_TRACE(target.toStdString() + " choice " + std::to_string(choice));
            // An alert left from the previous round would end the wait below at once.
            TipAlertView::shared().sureTip();
            ui::Pasteboard::general().setString(QStringLiteral("before"));
            panelAnswer = target;
            exportRow(0, choice);
            ASSERT_TRUE(waitUntil([] { return alertShown(); }));
            EXPECT_EQ(alertText(), session_export::writeFailedMessage());
            runEventLoopFor(350);
            EXPECT_FALSE(successShown());
            EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("before"));
            EXPECT_FALSE(QFile::exists(target));
            // Leftover detail popups are closed, so the next round works on the one it opens
            // itself.
            for (ui::View* v : host->content()->subviews())
                if (auto* detail = qobject_cast<SubtitleDetailAlertView*>(v)) detail->didTap1();
        }
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// 导出 → 仅音频 writes the recording's frames as they were captured: one the
// recorder makes now, and one it made before it wrote the byte order into
// the file (a CAF header saying big-endian over the capture's little-endian
// samples, which read as the header says are loud noise).
TEST_F(ExportPageTest, TheAudioExportIsAWavWithTheRecordingsFramesAsCaptured) {
    // 22050 + 17 = 22067 frames: the odd remainder keeps the length off round block sizes, so a
    // lost or padded tail would show in the count.
    constexpr int frames = 44100 / 2 + 17;
    const QByteArray captured = testsupport::speechLikePcm(44100, 2, double(frames) / 44100, 7, 0.1);
    // Two channels of two bytes make 4 bytes a frame, 88268 in all. This also confirms that the
    // length survived the detour through seconds.
    ASSERT_EQ(captured.size(), frames * 4);
    struct Case {
        const char* name;
        QString session;
        std::function<void(const QString& path)> write;
    };
    const Case cases[] = {
        {"a recording made now", QStringLiteral("1765533600"),
         [&](const QString& path) {
             const std::vector<qint16> samples = testsupport::samplesOf(captured);
             SF_INFO info{};
             info.samplerate = 44100;
             info.channels = 2;
             info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
             SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
             ASSERT_TRUE(file);
             // The count is in frames, not samples: 22067 frames are 44134 values.
             sf_writef_short(file, samples.data(), frames);
             sf_close(file);
         }},
        {"a recording made before the byte order was written", QStringLiteral("1765533601"),
         [&](const QString& path) { ASSERT_TRUE(testsupport::writeAsTheEarlierRecorder(path, captured, 44100, 2)); }},
    };
    QDir().mkpath(recordings);
    std::vector<VtHistoryListModel> sessions;
    for (const Case& c : cases) {
        sessions.push_back(session(c.session, c.session.toDouble(), "2026-12-01 10:00:00", 1));
        c.write(QDir(recordings).filePath(c.session + QStringLiteral(".caf")));
    }
    std::reverse(sessions.begin(), sessions.end());  // newest first, as the page lists them
    saveList(sessions);
    show();
    for (size_t row = 0; row < std::size(cases); ++row) {
        // The later time, 1765533601, is listed in row 0, so row 0 belongs to cases[1] and row 1
        // to cases[0].
        const Case& c = cases[std::size(cases) - 1 - row];
        SCOPED_TRACE(c.name);
        // The success alert of the previous case has to go, or the wait below would end before
        // this export is done.
        TipAlertView::shared().sureTip1();
        proposedNames.clear();
        const QString target = dir.filePath(c.session + QStringLiteral(".wav"));
        panelAnswer = target;
        exportRow(int(row), 2);
        ASSERT_TRUE(waitUntil([] { return successShown(); }));
        EXPECT_EQ(successText(), SubtitleExportVC::audioExportMessage());
        EXPECT_EQ(proposedNames, QStringList({c.session + QStringLiteral(".wav")}));
        SF_INFO info{};
        SNDFILE* wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
        ASSERT_TRUE(wav);
        // The format field also carries the sample encoding, so only its file type part is
        // compared.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        std::vector<qint16> samples(size_t(info.frames) * 2);
        sf_readf_short(wav, samples.data(), info.frames);
        sf_close(wav);
        // Compared as a whole, so a failure prints the message and not 44134 samples.
        EXPECT_TRUE(samples == testsupport::samplesOf(captured)) << "the exported sound is not the one captured";
        EXPECT_EQ(ui::Pasteboard::general().string(), QUrl::fromLocalFile(target).toString());
        for (ui::View* v : host->content()->subviews())
            if (auto* detail = qobject_cast<SubtitleDetailAlertView*>(v)) detail->didTap1();
    }
}

// A long recording is written off the main thread: the page keeps turning
// from the moment the place is chosen until the file is there, and the file
// holds every frame. The recording is six minutes of silence in FLAC (a few
// KB; 33 MB as a WAV file).
TEST_F(ExportPageTest, ALongRecordingIsWrittenWhileThePageKeepsTurning) {
    saveList({session("1765533600", 1765533600, "2026-12-01 10:00:00", 1)});
    testsupport::FlacStream silence;
    // 65535 * 256 gives 16776960 frames, the count the written file must have at the end.
    silence.framesPerBlock = 65535;
    silence.blocks = 256;
    QDir().mkpath(recordings);
    // The FLAC data is stored under the .caf name because the page looks a recording up by that
    // name; the format has to be recognised from the content.
    QFile recording(QDir(recordings).filePath(QStringLiteral("1765533600.caf")));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write(testsupport::flacBytes(silence));
    recording.close();
    show();
    const QString target = dir.filePath(QStringLiteral("long.wav"));
    panelAnswer = target;
    int turnsWhileWriting = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // Counts only the passes between the panel's request and the file's appearance, so turns
        // of the loop before or after the writing do not help the test.
        if (!proposedNames.isEmpty() && !QFile::exists(target)) ++turnsWhileWriting;
    });
    turn.start(0);
    exportRow(0, 2);
    ASSERT_TRUE(waitUntil([] { return successShown(); }, 60000));
    EXPECT_GT(turnsWhileWriting, 0) << "the main thread stood still while the file was written";
    SF_INFO info{};
    SNDFILE* wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
    ASSERT_TRUE(wav);
    sf_close(wav);
    // Widened before multiplying, so the product is computed in libsndfile's 64-bit count type.
    EXPECT_EQ(info.frames, sf_count_t(silence.framesPerBlock) * silence.blocks);
}

TEST_F(ExportPageTest, AMissingRecordingWritesNothingAndSaysSo) {
    saveList({session("1765533600", 1765533600, "2026-12-01 10:00:00", 1)});
    show();
    panelAnswer = dir.filePath(QStringLiteral("out.wav"));
    exportRow(0, 2);
    ASSERT_TRUE(waitUntil([] { return alertShown(); }));
    EXPECT_EQ(alertText(), session_export::missingRecordingMessage());
    runEventLoopFor(300);
    // The recording is looked for before a place is asked for, so the user is not made to choose a
    // file that cannot be written.
    EXPECT_TRUE(proposedNames.isEmpty()) << "no panel";
    EXPECT_FALSE(QFile::exists(*panelAnswer));
    EXPECT_FALSE(successShown());
}

TEST_F(ExportPageTest, WithoutASuperviewNoPopupOpens) {
    saveList({session("1", 1, "2026-12-01 10:00:00", 1)});
    SubtitleExportVC lone(tool.get());
    lone.loadData();
    ASSERT_TRUE(waitUntil([&] { return !lone.isLoading(); })) << "the listing never came";
    ASSERT_EQ(lone.contentView()->dataArr.size(), 1u);
    // The page's view was never added to a window, so there is nothing to put a popup on; the call
    // has to return without one.
    lone.contentView()->didSelectItem(0, 2);
    // Row 5 lies outside the single listed row, so the request must be dropped before any session
    // is looked up.
    lone.contentView()->didSelectItem(5, 0);
    EXPECT_EQ(storedList().size(), 1u) << "a row that is not shown deletes nothing";
}

}  // namespace
