/*
 * Drives the session detail popup, its play bar and its share chooser in a test window. The
 * playback tests use the fixture's controllable players, whose position, length and end are set by
 * hand, and call the tick directly instead of waiting for the timer; the last test plays a real
 * file. Popups opened on the same tool share its one current player, so the tests watch when that
 * player is opened, kept, dropped or left to a newer popup. A recording must be made playable
 * before the popup is told to play it.
 */
#include "history/views/subtitle_detail_alert_view.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <QPointer>

#include "history_views_fixture.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/layer.h"
#include "platform/audio/sound_file_player.h"
#include "shell/shell_test_support.h"
#include "support/audio_test_support.h"
#include "support/wait_until.h"

namespace {

TEST(FormatPlayTime, MinutesBelowAnHourAndHoursFromAnHourOn) {
    // 3599 is the last value without an hour part (59 * 60 + 59), and 3725 is 3600 + 2 * 60 + 5.
    // The hour part appears only when it is not zero, while minutes and seconds keep two digits.
    const std::vector<std::pair<long long, const char*>> cases = {
        {5, "00:05"},       {65, "01:05"},       {600, "10:00"},   {3599, "59:59"},
        {3725, "01:02:05"}, {36000, "10:00:00"}, {3900, "01:05:00"}, {0, "00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatPlayTime(seconds), QString::fromUtf8(text)) << seconds;
}

class DetailPopupTest : public HistoryViewsFixture {
protected:
    void SetUp() override {
        HistoryViewsFixture::SetUp();
        popup = open(QStringLiteral("1765533600"));
    }

    // Fills the model and the sentence list separately, then reloads the table so that it shows
    // them. The popup uses the fixture's tool, so a second call gives a popup that competes for
    // the same player.
    SubtitleDetailAlertView* open(const QString& fileName) {
        auto* view = new SubtitleDetailAlertView(ui::Rect(0, 0, 900, 600), tool.get());
        host.content()->addSubview(view);
        VtHistoryListModel s = session(fileName, 1765533600.0, {}, 2);
        view->model = s;
        view->dataArr = s.models;
        view->mTableView()->reloadData();
        return view;
    }
    QString recordingPath(const QString& name) const { return recordings + QLatin1Char('/') + name + ".caf"; }
    // The factory opens only paths listed here; for another path the tool is left without a
    // player.
    void makePlayable(const QString& name = QStringLiteral("1765533600")) { players.existing << recordingPath(name); }

    QString image() const { return popup->playView()->playImageName(); }

    TestWindow host{900, 600};
    // Does not own the popup: it turns null when the popup is deleted, which is how the closing
    // tests see that it was freed.
    QPointer<SubtitleDetailAlertView> popup;
};

TEST_F(DetailPopupTest, ShowsTheSentencesInHistoryCells) {
    host.content()->layoutSubtreeIfNeeded();
    ASSERT_EQ(popup->mTableView()->numberOfRows(), 2);
    // Row 1 is the second sentence, and the fixture numbers its texts from 0, so this row carries
    // the number 1.
    auto* cell = qobject_cast<HistoryTranslateCell*>(popup->mTableView()->viewAtColumn(0, 1, true));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->sourceLab()->stringValue(), QStringLiteral("原文 1"));
    EXPECT_EQ(popup->contentView()->frame().size, ui::Size(600, 400));
}

// The first sentence's lines lie inside the box's rounded outline, each as
// tall as a line of its font: neither the box's top edge nor its corner
// cuts into them.
TEST_F(DetailPopupTest, TheFirstSentenceLiesWhollyInsideTheBox) {
    host.content()->layoutSubtreeIfNeeded();
    ui::View* box = popup->contentView();
    const double radius = box->layer()->cornerRadius();
    // With a radius of 0 the outline would be a plain rectangle and the corners would go
    // unchecked.
    ASSERT_GT(radius, 0);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, box->frame().size.width, box->frame().size.height), radius, radius);
    auto* cell = qobject_cast<HistoryTranslateCell*>(popup->mTableView()->viewAtColumn(0, 0, true));
    ASSERT_TRUE(cell);
    for (ui::TextField* line : {cell->sourceLab(), cell->targetLab()}) {
        SCOPED_TRACE(line->stringValue().toStdString());
        // A line squeezed flat could still fit inside the outline, so its height is checked on its
        // own.
        EXPECT_GE(line->frame().size.height, line->font().lineHeight());
        // The outline starts at the box's own origin, so the line must be brought into the box's
        // coordinates before the two are compared.
        const ui::Rect inBox = line->convertRectToView(line->bounds(), box);
        EXPECT_TRUE(outline.contains(QRectF(inBox.origin.x, inBox.origin.y, inBox.size.width, inBox.size.height)))
            << "the line at " << inBox.origin.x << "," << inBox.origin.y << " " << inBox.size.width << "x"
            << inBox.size.height << " is cut by the box " << box->frame().size.width << "x" << box->frame().size.height;
    }
}

TEST_F(DetailPopupTest, PlaybackStatesThroughPlayPauseEndAndBack) {
    makePlayable();
    // fresh -> playing
    popup->paly();
    ASSERT_TRUE(tool->player());
    auto* player = players.last;
    // The length is set after playing has begun; the tick below divides by it, 30 / 65 or about
    // 0.46 of the bar.
    player->durationSeconds = 65;
    EXPECT_TRUE(popup->isPalying());
    EXPECT_FALSE(popup->isEndPlaying());
    EXPECT_EQ(image(), "pasue");
    EXPECT_TRUE(player->playing);
    EXPECT_TRUE(popup->timer());
    // a tick shows the position
    player->position = 30;
    popup->onUpdate();
    EXPECT_EQ(popup->playView()->timeLab()->stringValue(), "00:30");
    EXPECT_NEAR(popup->playView()->progressView()->doubleValue(), 30.0 / 65, 1e-9);
    // playing -> paused
    popup->paly();
    EXPECT_FALSE(popup->isPalying());
    EXPECT_EQ(image(), "paly");
    EXPECT_FALSE(player->playing);
    EXPECT_FALSE(popup->timer());
    EXPECT_EQ(tool->player(), player) << "a pause keeps the player";
    // paused -> playing resumes the same player
    popup->paly();
    EXPECT_TRUE(player->playing);
    // Still one opening: resuming must not read the file again.
    EXPECT_EQ(players.opened.size(), 1);
    // playing -> ended when the player reports its end
    player->finish();
    EXPECT_TRUE(popup->isEndPlaying());
    EXPECT_FALSE(popup->isPalying());
    EXPECT_EQ(image(), "paly");
    EXPECT_FALSE(popup->timer());
    EXPECT_EQ(popup->playView()->timeLab()->stringValue(), "00:00");
    EXPECT_EQ(popup->playView()->progressView()->doubleValue(), 0);
    EXPECT_EQ(tool->player(), player) << "the player stays after the end";
    // ended -> playing from the start
    popup->paly();
    EXPECT_TRUE(popup->isPalying());
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(player->position, 0);
    EXPECT_EQ(players.opened.size(), 1);
}

TEST_F(DetailPopupTest, APlayerNotYetStartedIsNotTakenForEnded) {
    makePlayable();
    popup->paly();
    // A tick may come before any sound has been played. Position 0 must not be read as the end, or
    // the timer would stop and the popup would show a recording that never ran.
    players.last->position = 0;
    popup->onUpdate();
    EXPECT_TRUE(popup->isPalying());
    EXPECT_FALSE(popup->isEndPlaying());
    EXPECT_TRUE(popup->timer());
}

TEST_F(DetailPopupTest, PauseAtTheEndDropsThePlayer) {
    makePlayable();
    popup->paly();
    // The player stands at its end but has not reported it. A pause in that state drops the
    // player, unlike a pause midway, so the following click has to open the file anew.
    players.last->position = players.last->durationSeconds;
    popup->paly();
    EXPECT_FALSE(tool->player());
    EXPECT_FALSE(popup->isPalying());
    // the next click opens the file again
    popup->paly();
    EXPECT_TRUE(tool->player());
    EXPECT_EQ(players.opened.size(), 2);
}

TEST_F(DetailPopupTest, AMissingRecordingShowsPauseAndIsTriedAgainOnTheNextClick) {
    popup->paly();
    EXPECT_FALSE(tool->player());
    EXPECT_EQ(image(), "pasue");
    EXPECT_FALSE(popup->isPalying());
    // Failed attempts count as well: one here with no player to show for it, two once the file
    // exists and the click is repeated.
    EXPECT_EQ(players.opened.size(), 1);
    makePlayable();
    popup->paly();
    EXPECT_TRUE(tool->player());
    EXPECT_EQ(players.opened.size(), 2);
    EXPECT_EQ(image(), "pasue");
}

TEST_F(DetailPopupTest, ClosingWhilePlayingSilencesAtOnceAndFreesThePopup) {
    makePlayable();
    popup->paly();
    ASSERT_TRUE(tool->player());
    // The 600x400 box is centred in 900x600 and so begins at (150, 100); (20, 20) falls on the
    // backdrop.
    clickView(popup->shareView(), ui::Point(20, 20));
    EXPECT_FALSE(tool->player()) << "the player is dropped, so the sound stops";
    // Either state is accepted here, deleted already or only taken out of the window.
    EXPECT_TRUE(!popup || !popup->superview());
    // Deferred deletions wait for the event loop, which is not running here, so they are delivered
    // by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup);
}

TEST_F(DetailPopupTest, ASecondPopupClearsTheSharedPlayer) {
    makePlayable();
    popup->paly();
    ASSERT_TRUE(tool->player());
    // Opening is enough to clear the player; the second popup has not been told to play.
    SubtitleDetailAlertView* second = open(QStringLiteral("1765533700"));
    EXPECT_FALSE(tool->player());
    // The first popup's next tick finds no player and changes nothing.
    popup->onUpdate();
    second->didTap1();
}

// A popup that goes with its host (the page under it replaced at sign-out)
// takes its sound with it; an older popup going leaves a newer one playing.
TEST_F(DetailPopupTest, APopupDestroyedWithItsHostSilencesOnlyItsOwnPlayback) {
    makePlayable();
    popup->paly();
    ASSERT_TRUE(tool->player());
    delete popup.data();
    EXPECT_FALSE(tool->player()) << "nothing keeps playing without a control to stop it";

    popup = open(QStringLiteral("1765533600"));
    popup->paly();
    // Both popups show the same recording, so the file name cannot tell whose sound is playing;
    // the player itself has to be compared.
    SubtitleDetailAlertView* second = open(QStringLiteral("1765533600"));
    second->paly();
    audio::AudioPlayer* secondPlayer = tool->player();
    ASSERT_TRUE(secondPlayer);
    delete popup.data();
    EXPECT_EQ(tool->player(), secondPlayer);
    delete second;
    EXPECT_FALSE(tool->player());
}

TEST_F(DetailPopupTest, ClicksOnTheBoxStayAndTheShareIconAsksToExport) {
    int asked = 0;
    // The share icon reports 1 through the popup's own callback. It is a request to export, not
    // yet the choice between text and audio.
    popup->didSelectItem = [&](int choice) {
        EXPECT_EQ(choice, 1);
        ++asked;
    };
    clickView(popup->contentView(), ui::Point(300, 200));
    EXPECT_EQ(popup->superview(), host.content());
    clickView(popup->iconImg());
    EXPECT_EQ(asked, 1);
}

TEST_F(DetailPopupTest, TheChooserReportsTextOrAudioAndItsBackdropRemovesIt) {
    QPointer<SubtitleDetailAlertShareView> chooser = new SubtitleDetailAlertShareView(ui::Rect(0, 0, 900, 600));
    host.content()->addSubview(chooser);
    std::vector<int> choices;
    chooser->didSelectItem = [&](int choice) { choices.push_back(choice); };
    clickView(chooser->selectLab());
    clickView(chooser->select1Lab());
    EXPECT_EQ(choices, (std::vector<int>{1, 2}));
    const ui::Rect box = chooser->contentView()->frame();
    EXPECT_EQ(box.size, ui::Size(120, 100));
    // The right edge is at 820, so the box, 120 wide, starts at x 700.
    EXPECT_EQ(box.maxX(), 900 - 80);
    clickView(chooser->shareView(), ui::Point(20, 20));
    EXPECT_TRUE(!chooser || !chooser->superview());
}

// Pressing play on a long recording: the popup keeps turning while the
// player reads it, and shows its whole length once it has been counted. The
// recording holds 2^31 samples of silence in 145 KB of FLAC and gives its
// length as "unknown"; the real player reads it (no sound server here, so
// nothing is heard).
TEST_F(DetailPopupTest, PlayingALongRecordingKeepsThePopupTurningAndShowsItsLengthOnceCounted) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("no-sound-server"))));
    // Runs on every way out, a failed ASSERT included, so that later tests in this process find
    // the server setting they had before.
    const auto restore = qScopeGuard([&] {
        if (server.isEmpty()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", server);
    });
    testsupport::FlacStream silence = testsupport::longSilence();
    // FLAC uses a total of 0 for an unknown length, so the player has to go through the stream to
    // count it.
    silence.declaredFrames = 0;
    QDir().mkpath(recordings);
    QFile file(recordingPath(QStringLiteral("1765533700")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testsupport::flacBytes(silence));
    file.close();
    RecordingTool realTool(recordings, queues, audio::systemAudioPlayerFactory());
    QPointer<SubtitleDetailAlertView> view = new SubtitleDetailAlertView(ui::Rect(0, 0, 900, 600), &realTool);
    const auto dropView = qScopeGuard([&] { delete view.data(); });  // before the tool it plays through
    host.content()->addSubview(view);
    // Playing needs only the model, which names the recording; the sentence list stays unset.
    view->model = session(QStringLiteral("1765533700"), 1765533700.0, {}, 1);

    audio::SoundFilePlayer* player = nullptr;
    int turnsWhileReading = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (player && !player->durationKnown()) ++turnsWhileReading;
    });
    // A timer with interval 0 fires on each pass of the event loop, so the count shows how often
    // the main thread was free while the length was still unknown.
    turn.start(0);
    view->paly();
    player = dynamic_cast<audio::SoundFilePlayer*>(realTool.player());
    ASSERT_TRUE(player);
    EXPECT_TRUE(view->isPalying());
    ASSERT_TRUE(waitUntil([&] { return player->durationKnown(); }, 60000));
    EXPECT_GT(turnsWhileReading, 10) << "the main thread stood still while the recording was read";
    view->onUpdate();
    // 1 * 3600 + 33 * 60 + 12 is 5592 seconds. The tick before this line is what brings the
    // counted length into the label.
    EXPECT_EQ(view->playView()->timeAllLab()->stringValue(), "01:33:12");
    view->didTap1();
    EXPECT_FALSE(realTool.player());
}

}  // namespace
