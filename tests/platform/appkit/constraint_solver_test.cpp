#include "platform/appkit/constraint_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using Solver = ui::ConstraintSolver;
using Rel = Solver::Relation;

// a*x + b*y + c  REL  0, written with the usual shorthand of the tests.
Solver::Expression expr(std::initializer_list<Solver::Term> terms, double constant = 0) {
    return Solver::Expression{std::vector<Solver::Term>(terms), constant};
}

// One view on one axis: leading edge and length.
struct Span {
    int start;
    int length;
};

Span addSpan(Solver& s) { return {s.addVariable(), s.addVariable()}; }

struct Layout {
    const char* name;
    // Builds constraints; returns the spans to check.
    std::function<std::vector<Span>(Solver&)> build;
    std::vector<std::pair<double, double>> expected;  // start, length per span
};

TEST(ConstraintSolver, SolvesClassicLayouts) {
    const std::vector<Layout> layouts = {
        {"centred view: fixed container, child of width 100 centred",
         [](Solver& s) {
             Span parent = addSpan(s), child = addSpan(s);
             s.addConstraint(expr({{parent.start, 1}}, 0), Rel::equal);
             s.addConstraint(expr({{parent.length, 1}}, -400), Rel::equal);
             s.addConstraint(expr({{child.length, 1}}, -100), Rel::equal);
             // child.start + child.length/2 == parent.start + parent.length/2
             s.addConstraint(expr({{child.start, 1}, {child.length, 0.5}, {parent.start, -1}, {parent.length, -0.5}}),
                             Rel::equal);
             return std::vector<Span>{parent, child};
         },
         {{0, 400}, {150, 100}}},
        {"chained spacing: three views 10 apart, inset 20, last pinned to the end",
         [](Solver& s) {
             Span parent = addSpan(s), a = addSpan(s), b = addSpan(s), c = addSpan(s);
             s.addConstraint(expr({{parent.start, 1}}), Rel::equal);
             s.addConstraint(expr({{parent.length, 1}}, -340), Rel::equal);
             s.addConstraint(expr({{a.start, 1}, {parent.start, -1}}, -20), Rel::equal);
             s.addConstraint(expr({{b.start, 1}, {a.start, -1}, {a.length, -1}}, -10), Rel::equal);
             s.addConstraint(expr({{c.start, 1}, {b.start, -1}, {b.length, -1}}, -10), Rel::equal);
             s.addConstraint(expr({{c.start, 1}, {c.length, 1}, {parent.start, -1}, {parent.length, -1}}, 20),
                             Rel::equal);
             s.addConstraint(expr({{a.length, 1}, {b.length, -1}}), Rel::equal);
             s.addConstraint(expr({{b.length, 1}, {c.length, -1}}), Rel::equal);
             return std::vector<Span>{a, b, c};
         },
         {{20, 93.3333333}, {123.3333333, 93.3333333}, {226.6666667, 93.3333333}}},
        {"equal widths with a multiplier: second is half the first",
         [](Solver& s) {
             Span a = addSpan(s), b = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{b.start, 1}, {a.start, -1}, {a.length, -1}}), Rel::equal);
             s.addConstraint(expr({{b.start, 1}, {b.length, 1}}, -300), Rel::equal);
             s.addConstraint(expr({{b.length, 1}, {a.length, -0.5}}), Rel::equal);
             return std::vector<Span>{a, b};
         },
         {{0, 200}, {200, 100}}},
        {"inequality becomes active: preferred width 500 capped at 300",
         [](Solver& s) {
             Span a = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{a.length, 1}}, -500), Rel::equal, 250);
             s.addConstraint(expr({{a.length, 1}}, -300), Rel::lessThanOrEqual);
             return std::vector<Span>{a};
         },
         {{0, 300}}},
        {"inequality stays inactive: preferred width 200 under a cap of 300",
         [](Solver& s) {
             Span a = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{a.length, 1}}, -200), Rel::equal, 250);
             s.addConstraint(expr({{a.length, 1}}, -300), Rel::lessThanOrEqual);
             return std::vector<Span>{a};
         },
         {{0, 200}}},
        {"priorities break a tie: 750 beats 250",
         [](Solver& s) {
             Span a = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{a.length, 1}}, -80), Rel::equal, 250);
             s.addConstraint(expr({{a.length, 1}}, -120), Rel::equal, 750);
             return std::vector<Span>{a};
         },
         {{0, 120}}},
        {"close priorities still decide: 751 beats 750",
         [](Solver& s) {
             Span a = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{a.length, 1}}, -80), Rel::equal, 751);
             s.addConstraint(expr({{a.length, 1}}, -120), Rel::equal, 750);
             return std::vector<Span>{a};
         },
         {{0, 80}}},
        {"hugging against compression: content 60 wide, room 40, compression 750 wins over a 500 squeeze",
         [](Solver& s) {
             Span a = addSpan(s);
             s.addConstraint(expr({{a.start, 1}}), Rel::equal);
             s.addConstraint(expr({{a.length, 1}}, -60), Rel::lessThanOrEqual, 250);    // hugging
             s.addConstraint(expr({{a.length, 1}}, -60), Rel::greaterThanOrEqual, 750); // compression
             s.addConstraint(expr({{a.length, 1}}, -40), Rel::equal, 500);
             return std::vector<Span>{a};
         },
         {{0, 60}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Solver solver;
        const std::vector<Span> spans = layout.build(solver);
        ASSERT_EQ(spans.size(), layout.expected.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(solver.value(spans[i].start), layout.expected[i].first, 1e-6) << "span " << i;
            EXPECT_NEAR(solver.value(spans[i].length), layout.expected[i].second, 1e-6) << "span " << i;
        }
    }
}

TEST(ConstraintSolver, RefusesConflictingRequiredConstraintAndKeepsState) {
    Solver s;
    const int x = s.addVariable();
    const int y = s.addVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Rel::equal));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}, {x, -1}}, -5), Rel::greaterThanOrEqual));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}, -100), Rel::equal, 250));
    EXPECT_FALSE(s.addConstraint(expr({{x, 1}}, -20), Rel::equal));           // contradicts x == 10
    EXPECT_FALSE(s.addConstraint(expr({{y, 1}}, -12), Rel::lessThanOrEqual));  // y >= 15 required
    EXPECT_FALSE(s.addConstraint(expr({{x, 1}, {x, -1}}, 3), Rel::equal));    // 3 == 0
    EXPECT_EQ(s.constraintCount(), 3);
    EXPECT_NEAR(s.value(x), 10, 1e-9);
    EXPECT_NEAR(s.value(y), 100, 1e-9);
    // Still fully usable afterwards.
    const auto cap = s.addConstraint(expr({{y, 1}}, -50), Rel::lessThanOrEqual);
    ASSERT_TRUE(cap);
    EXPECT_NEAR(s.value(y), 50, 1e-9);
    s.removeConstraint(*cap);
    EXPECT_NEAR(s.value(y), 100, 1e-9);
}

TEST(ConstraintSolver, RejectsMalformedInput) {
    Solver s;
    const int x = s.addVariable();
    EXPECT_FALSE(s.addConstraint(expr({{x, 1}}, std::nan("")), Rel::equal));
    EXPECT_FALSE(s.addConstraint(expr({{x, std::numeric_limits<double>::infinity()}}), Rel::equal));
    EXPECT_FALSE(s.addConstraint(expr({{x + 42, 1}}), Rel::equal));
    EXPECT_FALSE(s.addConstraint(expr({{x, 1}}), Rel::equal, 0));
    const auto c = s.addConstraint(expr({{x, 1}}, -1), Rel::equal);
    ASSERT_TRUE(c);
    EXPECT_FALSE(s.setConstant(*c, std::nan("")));
    EXPECT_FALSE(s.setConstant(*c + 7, 1));
    EXPECT_NEAR(s.value(x), 1, 1e-9);
}

TEST(ConstraintSolver, ConstantChangesFollowEveryKindOfConstraint) {
    Solver s;
    const int x = s.addVariable();
    const int w = s.addVariable();
    const auto left = s.addConstraint(expr({{x, 1}}, -10), Rel::equal);
    const auto preferred = s.addConstraint(expr({{w, 1}}, -100), Rel::equal, 500);
    const auto cap = s.addConstraint(expr({{x, 1}, {w, 1}}, -200), Rel::lessThanOrEqual);
    ASSERT_TRUE(left && preferred && cap);
    EXPECT_NEAR(s.value(w), 100, 1e-9);

    ASSERT_TRUE(s.setConstant(*cap, -80));  // x + w <= 80: the cap becomes active
    EXPECT_NEAR(s.value(w), 70, 1e-9);
    ASSERT_TRUE(s.setConstant(*preferred, -50));
    EXPECT_NEAR(s.value(w), 50, 1e-9);
    ASSERT_TRUE(s.setConstant(*left, -25));
    EXPECT_NEAR(s.value(x), 25, 1e-9);
    EXPECT_NEAR(s.value(w), 50, 1e-9);
    ASSERT_TRUE(s.setConstant(*cap, -1000));  // released again
    ASSERT_TRUE(s.setConstant(*preferred, -300));
    EXPECT_NEAR(s.value(w), 300, 1e-9);

    // A required constant that cannot hold is refused and the old one kept.
    const auto floor = s.addConstraint(expr({{w, 1}}, -20), Rel::greaterThanOrEqual);
    ASSERT_TRUE(floor);
    ASSERT_TRUE(s.setConstant(*cap, -100));
    EXPECT_NEAR(s.value(w), 75, 1e-9);
    EXPECT_FALSE(s.setConstant(*left, -90));  // x = 90 leaves w <= 10 against w >= 20
    EXPECT_DOUBLE_EQ(s.constant(*left), -25);
    EXPECT_NEAR(s.value(x), 25, 1e-9);
    EXPECT_NEAR(s.value(w), 75, 1e-9);
}

TEST(ConstraintSolver, RedundantRequiredEqualitiesStayConsistent) {
    Solver s;
    const int a = s.addVariable();
    const int b = s.addVariable();
    const auto first = s.addConstraint(expr({{a, 1}}, -10), Rel::equal);
    const auto link = s.addConstraint(expr({{b, 1}, {a, -1}}, -5), Rel::equal);
    const auto redundant = s.addConstraint(expr({{b, 1}}, -15), Rel::equal);
    ASSERT_TRUE(first && link && redundant);
    // Each of the three, moved either way, contradicts the other two: whichever
    // of them the tableau holds as the redundant one.
    const std::pair<Solver::ConstraintId, double> moves[] = {
        {*first, -9},  {*first, -11},     {*link, -4},       {*link, -6},
        {*redundant, -14}, {*redundant, -16},
    };
    for (const auto& [id, constant] : moves) {
        SCOPED_TRACE(testing::Message() << "constraint " << id << " to " << constant);
        const double before = s.constant(id);
        EXPECT_FALSE(s.setConstant(id, constant));
        EXPECT_DOUBLE_EQ(s.constant(id), before);
        EXPECT_NEAR(s.value(a), 10, 1e-9);
        EXPECT_NEAR(s.value(b), 15, 1e-9);
    }
    s.removeConstraint(*first);
    EXPECT_NEAR(s.value(b), 15, 1e-9);
    EXPECT_NEAR(s.value(a), 10, 1e-9);
    ASSERT_TRUE(s.setConstant(*redundant, -40));
    EXPECT_NEAR(s.value(a), 35, 1e-9);
}

// A width set twice (the same equality again, scaled or turned round) and a
// bound: taking either copy away leaves the other holding.
TEST(ConstraintSolver, RemovingOneOfTwoEqualRequirementsKeepsTheOther) {
    struct Case {
        const char* name;
        double coefficient, constant;  // the twin: coefficient * x + constant = 0
        Rel bound;
        double boundConstant;  // the bound: x + boundConstant REL 0
    };
    const Case cases[] = {
        {"the same", 1, -10, Rel::greaterThanOrEqual, 0},
        {"scaled", 2, -20, Rel::greaterThanOrEqual, 0},
        {"turned round", -1, 10, Rel::greaterThanOrEqual, 0},
        {"the same, bounded above", 1, -10, Rel::lessThanOrEqual, -100},
    };
    for (const Case& c : cases) {
        for (const bool removeFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (removeFirst ? ", first removed" : ", twin removed"));
            Solver s;
            const int x = s.addVariable();
            const auto first = s.addConstraint(expr({{x, 1}}, -10), Rel::equal);
            const auto bound = s.addConstraint(expr({{x, 1}}, c.boundConstant), c.bound);
            const auto twin = s.addConstraint(expr({{x, c.coefficient}}, c.constant), Rel::equal);
            ASSERT_TRUE(first && bound && twin);
            s.removeConstraint(removeFirst ? *first : *twin);
            EXPECT_NEAR(s.value(x), 10, 1e-9);
            EXPECT_FALSE(s.addConstraint(expr({{x, 1}}, -11), Rel::equal)) << "x = 10 still holds";
        }
    }
}

TEST(ConstraintSolver, PriorityChangeReordersPreferences) {
    Solver s;
    const int w = s.addVariable();
    const auto low = s.addConstraint(expr({{w, 1}}, -80), Rel::equal, 250);
    const auto high = s.addConstraint(expr({{w, 1}}, -120), Rel::equal, 750);
    ASSERT_TRUE(low && high);
    EXPECT_NEAR(s.value(w), 120, 1e-9);
    ASSERT_TRUE(s.setPriority(*low, 900));
    EXPECT_NEAR(s.value(w), 80, 1e-9);
    ASSERT_TRUE(s.setPriority(*low, 1000));
    const auto clash = s.addConstraint(expr({{w, 1}}, -50), Rel::equal);
    EXPECT_FALSE(clash);
    EXPECT_FALSE(s.setPriority(*high, 1000));  // 120 == 80 cannot both be required
    EXPECT_TRUE(s.hasConstraint(*high));
    EXPECT_NEAR(s.value(w), 80, 1e-9);
}

// Coefficients far apart leave rounding in the objective, enough that taking
// a constraint out can end in a failed re-optimisation and a rebuild from the
// constraints still marked alive. A priority change must not be among them
// then: a copy at the old priority would stay behind where nothing can
// remove it.
TEST(ConstraintSolver, PriorityChangeLeavesNoCopyWhenTakingItOutRebuilds) {
    Solver s;
    const int x = s.addVariable();
    const auto floor = s.addConstraint(expr({{x, 100000}}), Rel::greaterThanOrEqual);
    const auto ceiling = s.addConstraint(expr({{x, 2}}), Rel::lessThanOrEqual);
    const auto wish = s.addConstraint(expr({{x, 0.001}}, 10), Rel::equal, 500);
    ASSERT_TRUE(floor && ceiling && wish);
    ASSERT_TRUE(s.setPriority(*floor, 500));
    EXPECT_NEAR(s.value(x), 0, 1e-9) << "the floor still outweighs the wish";
    s.removeConstraint(*floor);
    EXPECT_EQ(s.constraintCount(), 2);
    EXPECT_NEAR(s.value(x), -10000, 1e-6) << "nothing holds x at 0 any more";
    EXPECT_TRUE(s.addConstraint(expr({{x, 1}}, 20), Rel::equal)) << "x = -20 fits what is left";
}

// Incremental changes must land where a solver built afresh with the final
// constants lands. The rows of views below are fully determined, so both
// have one optimum.
TEST(ConstraintSolver, IncrementalUpdatesMatchAFreshSolve) {
    constexpr int views = 40;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spacing(-5, 30);
    std::vector<double> gaps(views), widths(views);
    for (int i = 0; i < views; ++i) {
        gaps[i] = spacing(random);
        widths[i] = 10 + spacing(random);
    }
    auto build = [&](Solver& s, std::vector<int>& starts, std::vector<int>& lengths, std::vector<int>& gapIds,
                     std::vector<int>& widthIds) {
        for (int i = 0; i < views; ++i) {
            starts.push_back(s.addVariable());
            lengths.push_back(s.addVariable());
        }
        for (int i = 0; i < views; ++i) {
            const int previousEnd = i == 0 ? -1 : i - 1;
            Solver::Expression gap = previousEnd < 0 ? expr({{starts[i], 1}}, -gaps[i])
                                                     : expr({{starts[i], 1}, {starts[i - 1], -1}, {lengths[i - 1], -1}},
                                                            -gaps[i]);
            gapIds.push_back(*s.addConstraint(gap, Rel::equal));
            widthIds.push_back(*s.addConstraint(expr({{lengths[i], 1}}, -widths[i]), Rel::equal, 500));
            s.addConstraint(expr({{lengths[i], 1}}, -60), Rel::lessThanOrEqual);
            s.addConstraint(expr({{lengths[i], 1}}, -8), Rel::greaterThanOrEqual);
        }
    };
    Solver incremental;
    std::vector<int> starts, lengths, gapIds, widthIds;
    build(incremental, starts, lengths, gapIds, widthIds);
    std::uniform_int_distribution<int> pick(0, views - 1);
    std::uniform_real_distribution<double> wide(-20, 90);
    for (int step = 0; step < 200; ++step) {
        const int i = pick(random);
        if (step % 2) {
            widths[i] = wide(random);
            ASSERT_TRUE(incremental.setConstant(widthIds[i], -widths[i]));
        } else {
            gaps[i] = spacing(random);
            ASSERT_TRUE(incremental.setConstant(gapIds[i], -gaps[i]));
        }
    }
    Solver fresh;
    std::vector<int> s2, l2, g2, w2;
    build(fresh, s2, l2, g2, w2);
    for (int i = 0; i < views; ++i) {
        EXPECT_NEAR(incremental.value(starts[i]), fresh.value(s2[i]), 1e-6) << i;
        EXPECT_NEAR(incremental.value(lengths[i]), fresh.value(l2[i]), 1e-6) << i;
        EXPECT_NEAR(fresh.value(l2[i]), std::clamp(widths[i], 8.0, 60.0), 1e-6) << i;
    }
}

TEST(ConstraintSolver, RemovingConstraintsAndVariablesRecyclesIds) {
    Solver s;
    const int x = s.addVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -3), Rel::equal));
    for (int round = 0; round < 50; ++round) {
        const int y = s.addVariable();
        const auto c1 = s.addConstraint(expr({{y, 1}, {x, -2}}), Rel::equal);
        const auto c2 = s.addConstraint(expr({{y, 1}}, -1), Rel::equal, 250);
        ASSERT_TRUE(c1 && c2);
        EXPECT_NEAR(s.value(y), 6, 1e-9);
        s.removeConstraint(*c1);
        EXPECT_NEAR(s.value(y), 1, 1e-9);
        s.removeConstraint(*c2);
        s.removeVariable(y);
    }
    EXPECT_EQ(s.constraintCount(), 1);
    EXPECT_EQ(s.variableCount(), 1);
    EXPECT_NEAR(s.value(x), 3, 1e-9);
}

// A refused change makes the solver build its tableau again from the
// constraints it keeps. Variables made after some constraints sit among the
// markers' ids; each must come back as itself, holding its value.
TEST(ConstraintSolver, RebuildAfterARefusedChangeKeepsEveryVariable) {
    struct System {
        Solver s;
        std::vector<int> vars;
        int left = -1, preference = -1, redundant = -1;
    };
    auto build = [](System& sys) {
        Solver& s = sys.s;
        const int a = s.addVariable();
        sys.left = *s.addConstraint(expr({{a, 1}}, -10), Rel::equal);
        sys.preference = *s.addConstraint(expr({{a, 1}}, -30), Rel::equal, 250);
        const int b = s.addVariable();
        ASSERT_TRUE(s.addConstraint(expr({{b, 1}, {a, -1}}, -5), Rel::equal));
        const int c = s.addVariable();
        ASSERT_TRUE(s.addConstraint(expr({{c, 1}, {b, -1}}, -3), Rel::greaterThanOrEqual));
        ASSERT_TRUE(s.addConstraint(expr({{c, 1}}, -100), Rel::equal, 500));
        sys.redundant = *s.addConstraint(expr({{b, 1}}, -15), Rel::equal);
        const int d = s.addVariable();
        ASSERT_TRUE(s.addConstraint(expr({{d, 1}, {c, -2}}), Rel::equal, 250));
        ASSERT_TRUE(s.addConstraint(expr({{d, 1}}, -150), Rel::lessThanOrEqual));
        sys.vars = {a, b, c, d};
    };
    const std::vector<double> expected = {10, 15, 100, 150};
    struct Refusal {
        const char* name;
        std::function<bool(System&)> refuse;
    };
    const std::vector<Refusal> refusals = {
        {"a preference made required against a required constraint",
         [](System& sys) { return sys.s.setPriority(sys.preference, 1000); }},
        {"a redundant required constant moved: refused, and undoing it is refused too",
         [](System& sys) { return sys.s.setConstant(sys.redundant, -16); }},
        {"a required constant that leaves no room: x = 40 against b = a + 5 = 15",
         [](System& sys) { return sys.s.setConstant(sys.left, -40); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        System sys;
        build(sys);
        ASSERT_FALSE(HasFatalFailure());
        Solver& s = sys.s;
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(s.value(sys.vars[i]), expected[i], 1e-9) << i;
        const int constraints = s.constraintCount();

        EXPECT_FALSE(refusal.refuse(sys));
        EXPECT_EQ(s.constraintCount(), constraints);
        EXPECT_EQ(s.variableCount(), int(sys.vars.size()));
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(s.value(sys.vars[i]), expected[i], 1e-9) << i;

        // Each id still names its own variable: a change to one moves only it
        // and what depends on it.
        const auto lower = s.addConstraint(expr({{sys.vars[3], 1}}, -120), Rel::lessThanOrEqual);
        ASSERT_TRUE(lower);
        EXPECT_NEAR(s.value(sys.vars[3]), 120, 1e-9);
        EXPECT_NEAR(s.value(sys.vars[2]), 100, 1e-9);
        EXPECT_NEAR(s.value(sys.vars[0]), 10, 1e-9);
        // A variable made now gets an id of its own.
        const int e = s.addVariable();
        for (int v : sys.vars) EXPECT_NE(e, v);
        ASSERT_TRUE(s.addConstraint(expr({{e, 1}, {sys.vars[1], -1}}, -1), Rel::equal));
        EXPECT_NEAR(s.value(e), 16, 1e-9);
        EXPECT_NEAR(s.value(sys.vars[1]), 15, 1e-9);
        s.removeConstraint(*lower);
        EXPECT_NEAR(s.value(sys.vars[3]), 150, 1e-9);
        // The constraints survived with their ids: moving the first one moves
        // the chain behind it.
        s.removeConstraint(sys.redundant);
        ASSERT_TRUE(s.setConstant(sys.left, -20));
        EXPECT_NEAR(s.value(sys.vars[0]), 20, 1e-9);
        EXPECT_NEAR(s.value(sys.vars[1]), 25, 1e-9);
        EXPECT_NEAR(s.value(e), 26, 1e-9);
    }
}

}  // namespace

namespace {

// Random systems of required and preferred constraints, changed at random:
// whatever is accepted, every live required constraint holds afterwards.
TEST(ConstraintSolver, RandomEditsKeepRequiredConstraintsSatisfied) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> coefficient(-3, 3);
    std::uniform_int_distribution<int> constant(-50, 50);
    std::uniform_int_distribution<int> choice(0, 99);
    for (int trial = 0; trial < 30; ++trial) {
        Solver s;
        std::vector<int> vars;
        for (int i = 0; i < 8; ++i) vars.push_back(s.addVariable());
        std::uniform_int_distribution<int> pickVar(0, int(vars.size()) - 1);
        struct Live {
            int id;
            Solver::Expression e;
            Rel rel;
            bool required;
        };
        std::vector<Live> live;
        auto holds = [&](const Live& c) {
            double v = c.e.constant;
            for (const auto& t : c.e.terms) v += t.coefficient * s.value(t.variable);
            if (c.rel == Rel::equal) return std::abs(v) < 1e-6;
            if (c.rel == Rel::lessThanOrEqual) return v < 1e-6;
            return v > -1e-6;
        };
        for (int step = 0; step < 120; ++step) {
            const int what = choice(random);
            if (what < 55 || live.empty()) {
                Solver::Expression e;
                const int a = pickVar(random), b = pickVar(random);
                e.terms.push_back({vars[a], double(coefficient(random) == 0 ? 1 : coefficient(random))});
                if (b != a) e.terms.push_back({vars[b], double(coefficient(random))});
                e.constant = constant(random);
                const Rel rel = Rel(choice(random) % 3);
                const bool required = choice(random) < 50;
                const double priority = required ? 1000 : 1 + choice(random) * 9;
                if (const auto id = s.addConstraint(e, rel, priority)) live.push_back({*id, e, rel, required});
            } else if (what < 75) {
                const size_t k = size_t(choice(random)) % live.size();
                s.removeConstraint(live[k].id);
                live.erase(live.begin() + long(k));
            } else if (what < 95) {
                Live& c = live[size_t(choice(random)) % live.size()];
                const double next = constant(random);
                if (s.setConstant(c.id, next)) c.e.constant = next;
            } else {
                Live& c = live[size_t(choice(random)) % live.size()];
                if (!c.required && s.setPriority(c.id, 1 + choice(random) * 9)) continue;
            }
            for (const Live& c : live) {
                EXPECT_TRUE(s.hasConstraint(c.id));
                if (c.required) {
                    ASSERT_TRUE(holds(c)) << "trial " << trial << " step " << step;
                }
            }
            ASSERT_EQ(s.constraintCount(), int(live.size()));
        }
    }
}

}  // namespace
