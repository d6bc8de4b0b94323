// The floating subtitle window under a long session (no service: the
// languages come from the preferences and capture starts as soon as the
// session asks for its engine):
// - a partial result updating the last of 10,000 rows and the table being
//   repainted (target: under 4 ms);
// - what one final sentence costs the session's history at 100, 1,000 and
//   5,000 sentences (target: under 2 ms at 1,000): the sentence only marks
//   the entry changed;
// - the deferred write that follows a few seconds later (the whole per-user
//   list written once, however many sentences came in between).

#include "api/api_base_url.h"
#include "api/defaults.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "interpret/session_history_writer.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/keychain/memory_keychain.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/zeq_tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A running mode-1 session of a page in an offscreen floating window.
struct RunningPage {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    FNetworkTool tool;
    audio::FakeInputQueueFactory captureQueues;
    audio::FakeInputQueueFactory recordingQueues;
    audio::FakeAudioPlayerFactory players;
    std::unique_ptr<VtAudioDeviceManager> router;
    std::unique_ptr<WRSDKManager> engine;
    std::unique_ptr<VtRecorderManager> recorder;
    std::unique_ptr<RecordingTool> recording;
    ZeqTool zeq;
    SubtitleTool sharing;
    std::unique_ptr<ui::Window> window;
    VtTranslatePagerVC* page = nullptr;
    ServiceEndpoints savedEndpoints = ServiceEndpoints::shared();
    QString savedBase = apiBaseURL();

    RunningPage() {
        Defaults::setShared(std::make_unique<Defaults>(dir.filePath(QStringLiteral("preferences.json")), keychain));
        UserBaseModel user;
        user.userId = QStringLiteral("bench");
        Defaults::shared().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
        Defaults::shared().set(DefaultsKeys::tcTranslationType(), 1);
        Defaults::shared().set(Defaults::OptionalKey<LanguageListModel>{QStringLiteral("leftTcSModel")},
                               LanguageListModel{"Y", "英语（美国）", "en-US", "en"});
        Defaults::shared().set(Defaults::OptionalKey<LanguageListModel>{QStringLiteral("rightTcSModel")},
                               LanguageListModel{"J", "简体中文", "zh-CN", "zh-Hans"});
        // Nothing answers here: no request leaves the machine.
        apiBaseURL() = QStringLiteral("https://127.0.0.1:9");

        auto* devices = new audio::FakeAudioDeviceSystem;
        devices->addDevice("speakers", "Speakers", false, true);
        devices->addDevice("mic", "Microphone", true, false);
        devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
        devices->defaultInputUID = "mic";
        devices->defaultOutputUID = "speakers";
        router = std::make_unique<VtAudioDeviceManager>(std::unique_ptr<audio::AudioDeviceSystem>(devices));
        engine = std::make_unique<WRSDKManager>();
        engine->azTokenManager.setNetworkTool(&tool);
        recorder = std::make_unique<VtRecorderManager>(captureQueues);
        recording = std::make_unique<RecordingTool>(dir.path(), recordingQueues, players);

        VtTranslatePagerVC::Services services;
        services.engine = engine.get();
        services.recorder = recorder.get();
        services.router = router.get();
        services.recording = recording.get();
        services.recognitionSocket = &zeq;
        services.sharing = &sharing;
        services.network = &tool;
        services.toast = [](const QString&) {};
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 900, 200}, ui::StyleMask::borderless);
        page = new VtTranslatePagerVC(services);
        window->setContentViewController(page);
        window->orderFront();
        page->handleOptionBarItem(5);
        page->engineReady();
        QElapsedTimer overlay; // the start overlay goes after 1.5 s
        overlay.start();
        while (overlay.elapsed() < 1600) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    ~RunningPage() {
        page->teardown();
        engine->stopTranslation();
        QThreadPool::globalInstance()->waitForDone();
        window.reset();
        LiveAudioClaim::shared().release(VtTranslatePagerVC::kClaimHolder);
        VtGlobalOptionManager::shared().isTranslate = false;
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        Defaults::setShared(nullptr);
    }

    void addSentences(int count) {
        for (int i = 0; i < count; ++i) {
            page->showResult(QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i),
                             QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i),
                             true);
        }
        QCoreApplication::processEvents();
        page->historyWriter()->flush();
    }
};

void BM_PartialResultUpdatesItsRow(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    ui::TableView* table = running.page->mTableView();
    int n = 0;
    for (auto _ : state) {
        running.page->showResult(QStringLiteral("正在说的这句话 %1").arg(n),
                                 QStringLiteral("The sentence being spoken %1").arg(n), false);
        ++n;
        QCoreApplication::processEvents(); // the row's reload
        table->repaint();
    }
    state.counters["rows"] = double(table->numberOfRows());
}
BENCHMARK(BM_PartialResultUpdatesItsRow)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FinalSentenceSave(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        running.page->showResult(QStringLiteral("句子 %1").arg(n), QStringLiteral("Sentence %1").arg(n), true);
        ++n;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinalSentenceSave)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_DeferredHistoryWrite(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    SessionHistoryWriter* writer = running.page->historyWriter();
    for (auto _ : state) {
        writer->changed();
        writer->flush();
    }
}
BENCHMARK(BM_DeferredHistoryWrite)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
