// The constraint layout over real views: 300 views laid out with the DSL
// (about 1,200 constraints), a full layout pass from scratch, and a pass
// after one constant changed.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "widgets_benchmark_main.h"

#include <memory>
#include <vector>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/view.h"

namespace {

using ui::ConstraintMaker;
using ui::snp;

struct Board {
    std::unique_ptr<ui::View> root = std::make_unique<ui::View>(ui::Rect(0, 0, 1000, 800));
    std::vector<ui::View*> cells;
    ui::LayoutConstraintPtr firstInset;
};

// 30 rows of 10 cells: chained left to right 8 apart, equal widths, the
// last pinned to the trailing edge, rows 6 apart, 20 high.
std::unique_ptr<Board> build() {
    auto board = std::make_unique<Board>();
    constexpr int rows = 30, columns = 10;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            auto* cell = new ui::View();
            board->root->addSubview(cell);
            ui::View* left = c > 0 ? board->cells.back() : nullptr;
            ui::View* above = r > 0 ? board->cells[board->cells.size() - columns] : nullptr;
            snp(cell).makeConstraints([&](ConstraintMaker& make) {
                if (left) {
                    make.left().equalTo(snp(left).right()).offset(8);
                    make.width().equalTo(left);
                } else {
                    make.left().equalToSuperview().offset(12);
                }
                if (c == columns - 1) make.right().equalToSuperview().offset(-12);
                if (above)
                    make.top().equalTo(snp(above).bottom()).offset(6);
                else
                    make.top().equalToSuperview().offset(12);
                make.height().equalTo(20);
            });
            board->cells.push_back(cell);
        }
    }
    board->firstInset = snp(board->cells[150]).madeConstraints().front();
    return board;
}

void FullLayoutPass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto board = build();
        state.ResumeTiming();
        board->root->layoutSubtreeIfNeeded();
        benchmark::DoNotOptimize(board->cells.back()->frame());
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    auto board = build();
    int constraints = 0;
    for (ui::View* cell : board->cells) constraints += int(snp(cell).madeConstraints().size());
    state.counters["views"] = double(board->cells.size());
    state.counters["constraints"] = constraints;
}
BENCHMARK(FullLayoutPass)->Unit(benchmark::kMillisecond);

void ConstantChangeLayoutPass(benchmark::State& state) {
    auto board = build();
    board->root->layoutSubtreeIfNeeded();
    double offset = 12;
    for (auto _ : state) {
        offset = offset == 12 ? 20 : 12;
        board->firstInset->setConstant(offset);
        board->root->layoutSubtreeIfNeeded();
        benchmark::DoNotOptimize(board->cells[159]->frame());
    }
}
BENCHMARK(ConstantChangeLayoutPass)->Unit(benchmark::kMicrosecond);

}  // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
