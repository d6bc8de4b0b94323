// Constraint solver on a window-sized layout: 300 views, about 1,200
// constraints, solved from scratch and re-solved after one constant change.
#include "platform/appkit/constraint_solver.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Solver = ui::ConstraintSolver;
using Rel = Solver::Relation;

struct Frame {
    int x, y, w, h;
};

struct Built {
    std::vector<Frame> frames;
    std::vector<int> spacingConstraints;
};

// A content view 1000 x 800 holding 30 rows of 10 cells. Each cell:
// leading = previous trailing + 8 (or the row's inset), top = row above's
// bottom + 6, equal width with its neighbour, a preferred height (with a
// required minimum in the first column), and the last cell of a row pinned
// to the trailing edge.
Built buildLayout(Solver& s) {
    constexpr int rows = 30, columns = 10;
    Built built;
    auto add = [&](std::initializer_list<Solver::Term> terms, double constant, Rel rel = Rel::equal,
                   double priority = Solver::requiredPriority) {
        return *s.addConstraint(Solver::Expression{terms, constant}, rel, priority);
    };
    const Frame root{s.addVariable(), s.addVariable(), s.addVariable(), s.addVariable()};
    add({{root.x, 1}}, 0);
    add({{root.y, 1}}, 0);
    add({{root.w, 1}}, -1000);
    add({{root.h, 1}}, -800);
    built.frames.reserve(rows * columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Frame f{s.addVariable(), s.addVariable(), s.addVariable(), s.addVariable()};
            const Frame* left = c > 0 ? &built.frames[built.frames.size() - 1] : nullptr;
            const Frame* above = r > 0 ? &built.frames[built.frames.size() - columns] : nullptr;
            // horizontal position
            if (left)
                built.spacingConstraints.push_back(add({{f.x, 1}, {left->x, -1}, {left->w, -1}}, -8));
            else
                built.spacingConstraints.push_back(add({{f.x, 1}, {root.x, -1}}, -12));
            // width: equal to the neighbour, the last one pinned to the trailing edge
            if (left) add({{f.w, 1}, {left->w, -1}}, 0);
            if (c == columns - 1) add({{f.x, 1}, {f.w, 1}, {root.x, -1}, {root.w, -1}}, 12);
            // vertical position
            if (above)
                add({{f.y, 1}, {above->y, -1}, {above->h, -1}}, -6);
            else
                add({{f.y, 1}, {root.y, -1}}, -12);
            // height: preferably 20; the first column's cells at least 16
            if (c == 0) add({{f.h, 1}}, -16, Rel::greaterThanOrEqual);
            add({{f.h, 1}}, -20, Rel::equal, 250);
            built.frames.push_back(f);
        }
    }
    return built;
}

double readAll(const Solver& s, const Built& built) {
    double sum = 0;
    for (const Frame& f : built.frames) sum += s.value(f.x) + s.value(f.y) + s.value(f.w) + s.value(f.h);
    return sum;
}

// Build and solve, then read every frame as a layout pass would.
void FullSolve(benchmark::State& state) {
    for (auto _ : state) {
        Solver s;
        const Built built = buildLayout(s);
        benchmark::DoNotOptimize(readAll(s, built));
    }
    Solver s;
    buildLayout(s);
    state.counters["views"] = 300;
    state.counters["constraints"] = s.constraintCount();
}
BENCHMARK(FullSolve)->Unit(benchmark::kMillisecond);

void ConstantChange(benchmark::State& state) {
    Solver s;
    const Built built = buildLayout(s);
    // The leading inset of row 15: moves the ten cells of that row. The
    // frames are read back after each change.
    const int target = built.spacingConstraints[150];
    double inset = -12;
    for (auto _ : state) {
        inset = inset == -12 ? -20 : -12;
        benchmark::DoNotOptimize(s.setConstant(target, inset));
        benchmark::DoNotOptimize(readAll(s, built));
    }
    state.counters["constraints"] = s.constraintCount();
}
BENCHMARK(ConstantChange)->Unit(benchmark::kMicrosecond);

void AddRemoveOne(benchmark::State& state) {
    Solver s;
    const Built built = buildLayout(s);
    const Frame& f = built.frames[155];
    for (auto _ : state) {
        const auto id = s.addConstraint(Solver::Expression{{{f.h, 1}}, -30}, Rel::lessThanOrEqual);
        s.removeConstraint(*id);
    }
}
BENCHMARK(AddRemoveOne)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
