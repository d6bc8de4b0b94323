// Cost of one update of a party's subtitle list in a long meeting: every
// result reloads the whole list and asks every row's height again.
#include "meeting/meeting_subtitle_list_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

void BM_MeetingListUpdate(benchmark::State& state) {
    const int rows = int(state.range(0));
    MeetingSubtitleListView list{MeetingPartySettings{}};
    list.setFrame(ui::Rect(0, 0, 460, 420));
    list.layoutSubtreeIfNeeded();
    std::vector<MeetingSubtitleItem> items;
    for (int i = 0; i < rows; ++i)
        items.push_back({MeetingSide::mine, QStringLiteral("我们今天讨论一下第%1季度的销售计划和市场推广方案").arg(i),
                         QStringLiteral("Let us discuss the sales plan and marketing for quarter %1 today").arg(i)});
    list.update(items, MeetingPartySettings{});
    int n = 0;
    for (auto _ : state) {
        // The live row changes, as a partial result does.
        items.back().sourceText = QStringLiteral("partial %1").arg(++n);
        list.update(items, MeetingPartySettings{});
    }
    state.counters["ms_per_update"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}
BENCHMARK(BM_MeetingListUpdate)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A change of the party's look reloads and measures every row.
void BM_MeetingListReloadAll(benchmark::State& state) {
    const int rows = int(state.range(0));
    MeetingSubtitleListView list{MeetingPartySettings{}};
    list.setFrame(ui::Rect(0, 0, 460, 420));
    list.layoutSubtreeIfNeeded();
    std::vector<MeetingSubtitleItem> items;
    for (int i = 0; i < rows; ++i)
        items.push_back({MeetingSide::other, QStringLiteral("Sentence number %1 of a long meeting").arg(i),
                         QStringLiteral("长会议的第%1句").arg(i)});
    MeetingPartySettings settings;
    for (auto _ : state) {
        settings.fontSize = settings.fontSize == 16 ? 18 : 16;
        list.update(items, settings);
    }
}
BENCHMARK(BM_MeetingListReloadAll)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
