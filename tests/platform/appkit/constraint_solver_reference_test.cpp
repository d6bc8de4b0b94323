#include "platform/appkit/constraint_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The incremental solver against a plain solve of the same small system,
// through random runs of every kind of change.
namespace {

using Solver = ui::ConstraintSolver;
using Rel = Solver::Relation;

constexpr double tolerance = 1e-7;

// The weight a preference's violation costs: geometric in the priority, a
// thousand to one between 750 and 250.
double weightOf(double priority) { return std::pow(1.0e6, priority / Solver::requiredPriority); }

struct Constraint {
    std::vector<double> coefficients;  // one per unknown
    double constant = 0;
    Rel relation = Rel::equal;
    double priority = Solver::requiredPriority;

    bool required() const { return priority >= Solver::requiredPriority; }
    double at(const std::vector<double>& x) const {
        double v = constant;
        for (size_t i = 0; i < x.size(); ++i) v += coefficients[i] * x[i];
        return v;
    }
    double violation(const std::vector<double>& x) const {
        const double v = at(x);
        switch (relation) {
        case Rel::equal: return std::abs(v);
        case Rel::lessThanOrEqual: return std::max(0.0, v);
        case Rel::greaterThanOrEqual: return std::max(0.0, -v);
        }
        return 0;
    }
};

struct Verdict {
    bool feasible = false;
    double cost = 0;  // the least weighted violation of the preferences
};

double costAt(const std::vector<Constraint>& system, const std::vector<double>& x) {
    double cost = 0;
    for (const Constraint& c : system)
        if (!c.required()) cost += weightOf(c.priority) * c.violation(x);
    return cost;
}

bool requiredHold(const std::vector<Constraint>& system, const std::vector<double>& x, double slack) {
    for (const Constraint& c : system)
        if (c.required() && c.violation(x) > slack) return false;
    return true;
}

constexpr size_t maxVariables = 4;
using Point = std::vector<double>;
using Plane = std::array<double, maxVariables + 1>;  // normal . x = last entry

// Solves the n planes for their common point by Gaussian elimination with
// partial pivoting; no answer when they are dependent.
std::optional<Point> meet(std::array<Plane, maxVariables> rows, size_t n) {
    for (size_t col = 0; col < n; ++col) {
        size_t best = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(rows[r][col]) > std::abs(rows[best][col])) best = r;
        if (std::abs(rows[best][col]) < 1e-9) return std::nullopt;
        std::swap(rows[best], rows[col]);
        for (size_t r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = rows[r][col] / rows[col][col];
            for (size_t k = col; k < n; ++k) rows[r][k] -= f * rows[col][k];
            rows[r][maxVariables] -= f * rows[col][maxVariables];
        }
    }
    Point x(n);
    for (size_t i = 0; i < n; ++i) x[i] = rows[i][maxVariables] / rows[i][i];
    return x;
}

// The cost is convex and piecewise linear over the polyhedron the required
// constraints leave, so its least value is taken where n of these planes
// meet: the constraints' boundaries (a preference's too, where its violation
// changes slope) and the axes, which fix the directions no constraint
// bounds. Try every choice of n planes.
Verdict referenceSolve(const std::vector<Constraint>& system, size_t unknowns) {
    std::vector<Plane> planes;
    for (const Constraint& c : system) {
        if (std::none_of(c.coefficients.begin(), c.coefficients.end(), [](double a) { return a != 0; })) continue;
        Plane p{};
        std::copy(c.coefficients.begin(), c.coefficients.end(), p.begin());
        p[maxVariables] = -c.constant;
        planes.push_back(p);
    }
    for (size_t i = 0; i < unknowns; ++i) {
        Plane axis{};
        axis[i] = 1;
        planes.push_back(axis);
    }
    Verdict verdict;
    verdict.cost = std::numeric_limits<double>::infinity();
    std::array<Plane, maxVariables> chosen{};
    auto visit = [&](auto&& self, size_t depth, size_t from) -> void {
        if (depth == unknowns) {
            const std::optional<Point> x = meet(chosen, unknowns);
            if (!x || !requiredHold(system, *x, tolerance)) return;
            verdict.feasible = true;
            verdict.cost = std::min(verdict.cost, costAt(system, *x));
            return;
        }
        for (size_t i = from; i < planes.size(); ++i) {
            chosen[depth] = planes[i];
            self(self, depth + 1, i + 1);
        }
    };
    visit(visit, 0, 0);
    return verdict;
}

struct Live {
    int id;
    Constraint constraint;
    std::vector<int> mentions;  // variable ids named by the expression
};

// The seeds to run: the one in TOLKARO_TEST_SEED alone, to replay a failure;
// else a fixed set every run sees, and a few fresh ones.
std::vector<unsigned> seedsToRun() {
    if (const char* text = std::getenv("TOLKARO_TEST_SEED")) return {unsigned(std::strtoul(text, nullptr, 10))};
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= 120; ++seed) seeds.push_back(seed);
    // Seeds that once found a fault:
    // 236980517: a required equality the same as an earlier one, whose constant
    // then moved the earlier's, was kept.
    // 2047964670: of two equal required equalities, the other stopped holding
    // when the first was removed.
    for (unsigned seed : {236980517u, 2047964670u}) seeds.push_back(seed);
    std::random_device fresh;
    for (int i = 0; i < 30; ++i) seeds.push_back(fresh());
    return seeds;
}

TEST(ConstraintSolverReference, RandomChangesMatchAPlainSolve) {
    constexpr int steps = 90;
    constexpr size_t maxConstraints = 7;
    for (const unsigned seed : seedsToRun()) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED=" << seed << ")");
        std::mt19937 random{seed};
        auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        Solver s;
        std::vector<int> variables{s.addVariable()};  // more come after constraints
        std::vector<Live> live;

        // The system as the reference sees it, over the variables alive now.
        auto systemOf = [&](const std::vector<Live>& constraints) {
            std::map<int, size_t> index;
            for (size_t i = 0; i < variables.size(); ++i) index[variables[i]] = i;
            std::vector<Constraint> system;
            for (const Live& l : constraints) {
                Constraint c = l.constraint;
                std::vector<double> dense(variables.size(), 0.0);
                for (size_t k = 0; k < l.mentions.size(); ++k) dense[index.at(l.mentions[k])] += c.coefficients[k];
                c.coefficients = dense;
                system.push_back(c);
            }
            return system;
        };
        auto feasibleWith = [&](const std::vector<Live>& constraints) {
            return referenceSolve(systemOf(constraints), variables.size()).feasible;
        };
        auto randomPriority = [&] {
            return uniform(0, 9) < 4 ? Solver::requiredPriority : double(uniform(1, 999));
        };

        // A refused priority change puts the constraint back as it was: the
        // next step moves that constraint's constant, which shows a copy of it
        // left behind in the tableau (its own rows would move, a copy's not).
        std::optional<size_t> refused;
        for (int step = 0; step < steps; ++step) {
            const int what = refused ? 70 : uniform(0, 99);
            std::string did;
            if (what < 8) {
                if (variables.size() < maxVariables) {
                    variables.push_back(s.addVariable());
                    did = "add variable";
                }
            } else if (what < 12) {
                // Only a variable that no constraint names may go.
                std::vector<int> unused;
                for (int v : variables) {
                    bool named = false;
                    for (const Live& l : live) named = named || std::count(l.mentions.begin(), l.mentions.end(), v);
                    if (!named) unused.push_back(v);
                }
                if (!unused.empty() && variables.size() > 1) {
                    const int v = unused[size_t(uniform(0, int(unused.size()) - 1))];
                    s.removeVariable(v);
                    std::erase(variables, v);
                    did = "remove variable";
                }
            } else if (what < 50 || live.empty()) {
                if (live.size() < maxConstraints) {
                    Live l{-1, {}, {}};
                    const int terms = uniform(1, 2);
                    for (int t = 0; t < terms; ++t) {
                        l.mentions.push_back(variables[size_t(uniform(0, int(variables.size()) - 1))]);
                        l.constraint.coefficients.push_back(uniform(-3, 3));
                    }
                    l.constraint.constant = uniform(-60, 60);
                    l.constraint.relation = Rel(uniform(0, 2));
                    l.constraint.priority = randomPriority();
                    Solver::Expression e;
                    for (size_t k = 0; k < l.mentions.size(); ++k)
                        e.terms.push_back({l.mentions[k], l.constraint.coefficients[k]});
                    e.constant = l.constraint.constant;
                    std::vector<Live> next = live;
                    next.push_back(l);
                    const bool possible = !l.constraint.required() || feasibleWith(next);
                    const auto id = s.addConstraint(e, l.constraint.relation, l.constraint.priority);
                    ASSERT_EQ(bool(id), possible) << "step " << step << ": add";
                    if (id) {
                        l.id = *id;
                        live.push_back(l);
                    }
                    did = "add constraint";
                }
            } else if (what < 65) {
                const size_t k = size_t(uniform(0, int(live.size()) - 1));
                s.removeConstraint(live[k].id);
                live.erase(live.begin() + long(k));
                did = "remove constraint";
            } else if (what < 87) {
                const size_t k = refused ? *refused : size_t(uniform(0, int(live.size()) - 1));
                refused.reset();
                std::vector<Live> next = live;
                next[k].constraint.constant = uniform(-60, 60);
                const bool possible = !next[k].constraint.required() || feasibleWith(next);
                ASSERT_EQ(s.setConstant(live[k].id, next[k].constraint.constant), possible)
                    << "step " << step << ": constant";
                if (possible) live = next;
                did = "constant";
            } else {
                const size_t k = size_t(uniform(0, int(live.size()) - 1));
                std::vector<Live> next = live;
                // Mostly to required, where a change can be refused.
                next[k].constraint.priority = uniform(0, 9) < 6 ? Solver::requiredPriority : randomPriority();
                const bool possible = !next[k].constraint.required() || feasibleWith(next);
                ASSERT_EQ(s.setPriority(live[k].id, next[k].constraint.priority), possible)
                    << "step " << step << ": priority";
                if (possible) live = next;
                else refused = k;
                did = possible ? "priority" : "refused priority";
            }
            if (did.empty()) continue;
            SCOPED_TRACE(testing::Message() << "step " << step << " after " << did);

            ASSERT_EQ(s.constraintCount(), int(live.size()));
            ASSERT_EQ(s.variableCount(), int(variables.size()));
            for (const Live& l : live) ASSERT_TRUE(s.hasConstraint(l.id));
            const std::vector<Constraint> system = systemOf(live);
            std::vector<double> x;
            for (int v : variables) x.push_back(s.value(v));
            ASSERT_TRUE(requiredHold(system, x, 1e-6));
            const Verdict best = referenceSolve(system, variables.size());
            ASSERT_TRUE(best.feasible);
            const double cost = costAt(system, x);
            ASSERT_NEAR(cost, best.cost, 1e-6 * std::max(1.0, best.cost)) << "the solver's point is not optimal";
        }
    }
}

}  // namespace
