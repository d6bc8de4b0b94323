#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace ui {

// An incremental simplex solver for linear equalities and inequalities with
// priorities (the Cassowary method). Constraints are added, removed and have
// their constants changed without rebuilding the tableau; only the rows the
// change touches are re-optimised.
//
// Priorities follow the layout convention: 1000 is required, anything lower
// is a preference whose violation costs more the higher the priority.
// A required constraint that cannot be satisfied together with the other
// required constraints is refused and the solver keeps its previous state.
class ConstraintSolver {
public:
    using VariableId = int;
    using ConstraintId = int;

    enum class Relation { lessThanOrEqual, equal, greaterThanOrEqual };

    static constexpr double requiredPriority = 1000;

    struct Term {
        VariableId variable;
        double coefficient;
    };
    // sum(terms) + constant  RELATION  0
    struct Expression {
        std::vector<Term> terms;
        double constant = 0;
    };

    ConstraintSolver();
    ~ConstraintSolver();
    ConstraintSolver(const ConstraintSolver&) = delete;
    ConstraintSolver& operator=(const ConstraintSolver&) = delete;

    VariableId addVariable();
    // Forget a variable no constraint mentions any more.
    void removeVariable(VariableId variable);

    // Returns no id when the constraint is malformed (non-finite numbers,
    // unknown variables) or is required and conflicts with the required
    // constraints already present; the solver is then unchanged.
    std::optional<ConstraintId> addConstraint(const Expression& expression, Relation relation,
                                              double priority = requiredPriority);
    void removeConstraint(ConstraintId constraint);
    bool hasConstraint(ConstraintId constraint) const;

    // Changes the expression's constant in place. Returns false, leaving the
    // old constant, when the new one would break a required constraint.
    bool setConstant(ConstraintId constraint, double constant);
    double constant(ConstraintId constraint) const;
    // Priority changes re-add the constraint (the tableau rows depend on it).
    bool setPriority(ConstraintId constraint, double priority);

    // The value of a variable in the current optimal solution.
    double value(VariableId variable) const;

    int constraintCount() const;
    int variableCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace ui
