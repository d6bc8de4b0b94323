// One streamed piece appended to an answer in an interview window whose
// answer table holds 500 answers: the piece is reported from the stream, the
// row's text is replaced, its height measured and the one row reloaded.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "widgets_benchmark_main.h"

#include "ai/ai_interview_vc.h"
#include "api/service_endpoints.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <QTcpServer>

namespace {


void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void AppendPieceTo500Answers(benchmark::State& state) {
    QTemporaryDir temp;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    WRSDKManager speech;
    VtAudioDeviceManager router(std::make_unique<audio::FakeAudioDeviceSystem>());
    VtRecorderManager recorder(queues);
    RecordingTool recording(temp.filePath("rec"), queues, players);
    QString failure;
    auto store = SQLiteDataManager::setup(temp.filePath("db"), failure);

    // No answer service: every request fails at once, the rows stay.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    ServiceEndpoints::shared().aiAnswerHost = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Another live page holds the audio: the window shows rows without a session.
    LiveAudioClaim::shared().tryClaim(QStringLiteral("bench"));

    auto* vc = new AiInterviewVC(AIInterviewModel{"", 1, 0, 0}, {&speech, &router, &recorder, &recording, store.get()});
    ui::Window window(ui::Rect(0, 0, 1000, 600), ui::StyleMask::titled | ui::StyleMask::resizable);
    window.setContentViewController(vc);
    window.orderFront();
    for (int i = 0; i < 500; ++i) {
        vc->addFinal(QStringLiteral("Question %1 about the project and the team?").arg(i), QString());
    }
    for (int i = 0; i < 50; ++i) drain();
    const std::shared_ptr<StreamModel> answer = vc->streamModels().back();
    if (!answer->onUpdate()) {
        state.SkipWithError("the last answer's row is not shown");
        return;
    }
    for (auto _ : state) {
        const QString whole = answer->appendResponse(QStringLiteral("回答"));
        answer->onUpdate()(whole);
        drain();
    }
    state.counters["rows"] = double(vc->bottomTableView()->numberOfRows());
    vc->stopTranslate();
    LiveAudioClaim::shared().release(QStringLiteral("bench"));
}
// The measuring alone: an answer of 300 characters at the table's width.
void AnswerRowHeight(benchmark::State& state) {
    QTemporaryDir temp;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    WRSDKManager speech;
    VtAudioDeviceManager router(std::make_unique<audio::FakeAudioDeviceSystem>());
    VtRecorderManager recorder(queues);
    RecordingTool recording(temp.filePath("rec"), queues, players);
    QString failure;
    auto store = SQLiteDataManager::setup(temp.filePath("db"), failure);
    AiInterviewVC vc(AIInterviewModel{"", 1, 0, 0}, {&speech, &router, &recorder, &recording, store.get()});
    const QString text = QStringLiteral("这是一段回答，").repeated(40);
    for (auto _ : state) benchmark::DoNotOptimize(vc.answerRowHeight(499, text, 968));
}
BENCHMARK(AnswerRowHeight)->Unit(benchmark::kMicrosecond);

BENCHMARK(AppendPieceTo500Answers)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
