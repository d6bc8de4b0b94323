/*
 * Solves linear equalities and inequalities with priorities by keeping a simplex tableau up to
 * date as they change. A constraint becomes a row in createRow, insertConstraint finds it a place
 * in the tableau, and optimize then lowers the weighted sum of errors. Symbols outside the basis
 * are zero, so a variable's value is the constant of its row, or 0 if it has none. Removal and
 * changes of constant or priority find their constraint in the tableau through its marker symbol.
 * When such a step can't complete, rebuild starts afresh from the live constraints.
 */
#include "platform/appkit/constraint_solver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace ui {

namespace {

// Coefficients smaller than this count as zero and their cells are dropped, so rounding residue
// isn't taken for a pivot.
constexpr double epsilon = 1.0e-8;

bool nearZero(double value) {
    return value < 0 ? -value < epsilon : value < epsilon;
}

// An external symbol is a caller's variable and may have either sign; slack and error symbols must
// stay at zero or above. A dummy marks a required equality and is passed over when an entering
// symbol is chosen. A dead id waits for reuse.
enum class SymbolType : unsigned char { external, slack, error, dummy, dead };

// One row of the tableau: basic = constant + sum(coefficient * symbol).
// Cells stay sorted by symbol id so rows merge in linear time.
class Row {
public:
    using Cell = std::pair<int, double>;

    explicit Row(double constant = 0) : constant_(constant) {}

    double constant() const { return constant_; }
    const std::vector<Cell>& cells() const { return cells_; }
    double add(double value) { return constant_ += value; }

    double coefficientFor(int symbol) const {
        auto it = find(symbol);
        return it != cells_.end() && it->first == symbol ? it->second : 0.0;
    }

    // Adds to a coefficient that is already there, so repeated terms sum up, and a pair that
    // cancels leaves no cell behind.
    void insert(int symbol, double coefficient) {
        auto it = find(symbol);
        if (it != cells_.end() && it->first == symbol) {
            it->second += coefficient;
            if (nearZero(it->second)) cells_.erase(it);
        } else if (!nearZero(coefficient)) {
            cells_.insert(it, {symbol, coefficient});
        }
    }

    // this += other * coefficient; symbols new to this row go to `added`.
    void insert(const Row& other, double coefficient, std::vector<int>* added = nullptr) {
        // With this = 1 + 2a, other = 3 + a + 4b and a coefficient of -2, the constant becomes -5,
        // a cancels and is dropped, and b arrives with -8 and is reported in `added`.
        constant_ += other.constant_ * coefficient;
        if (other.cells_.empty()) return;
        if (other.cells_.size() == 1) {
            const Cell& cell = other.cells_.front();
            auto it = find(cell.first);
            // Reported before the insert, which may still drop a tiny coefficient. The extra
            // column entry does no harm, because rowsWith prunes it.
            if (added && (it == cells_.end() || it->first != cell.first)) added->push_back(cell.first);
            insert(cell.first, cell.second * coefficient);
            return;
        }
        // Merge into a reused buffer: rows merge constantly while solving.
        static thread_local std::vector<Cell> merged;
        merged.clear();
        merged.reserve(cells_.size() + other.cells_.size());
        auto a = cells_.begin();
        auto b = other.cells_.begin();
        while (a != cells_.end() || b != other.cells_.end()) {
            if (b == other.cells_.end() || (a != cells_.end() && a->first < b->first)) {
                merged.push_back(*a++);
            } else if (a == cells_.end() || b->first < a->first) {
                const double c = b->second * coefficient;
                if (!nearZero(c)) {
                    merged.emplace_back(b->first, c);
                    if (added) added->push_back(b->first);
                }
                ++b;
            } else {
                const double c = a->second + b->second * coefficient;
                if (!nearZero(c)) merged.emplace_back(a->first, c);
                ++a;
                ++b;
            }
        }
        // The swap hands the old storage to the buffer, where the next merge uses it again.
        cells_.swap(merged);
    }

    void remove(int symbol) {
        auto it = find(symbol);
        if (it != cells_.end() && it->first == symbol) cells_.erase(it);
    }

    void reverseSign() {
        constant_ = -constant_;
        for (auto& cell : cells_) cell.second = -cell.second;
    }

    // Turns "0 = constant + ... + a * symbol" into "symbol = ...".
    void solveFor(int symbol) {
        // The symbol must be in the row, as the iterator is used unchecked. For x, "0 = 10 - 2x +
        // 4y" is scaled by -1 / -2 = 0.5 and becomes x = 5 + 2y.
        auto it = find(symbol);
        const double coefficient = -1.0 / it->second;
        cells_.erase(it);
        constant_ *= coefficient;
        for (auto& cell : cells_) cell.second *= coefficient;
    }

    // Turns "lhs = ... + a * rhs" into "rhs = ...".
    void solveFor(int lhs, int rhs) {
        // Moving lhs to the right side gives the "0 = ..." form that the other overload needs: s =
        // 6 - 2x becomes 0 = 6 - 2x - s, then x = 3 - 0.5s.
        insert(lhs, -1.0);
        solveFor(rhs);
    }

    bool substitute(int symbol, const Row& row, std::vector<int>* added = nullptr) {
        auto it = find(symbol);
        if (it == cells_.end() || it->first != symbol) return false;
        const double coefficient = it->second;
        // The cell goes before the merge, and `row` must not hold the symbol itself, or it would
        // come back.
        cells_.erase(it);
        insert(row, coefficient, added);
        return true;
    }

private:
    std::vector<Cell>::iterator find(int symbol) {
        return std::lower_bound(cells_.begin(), cells_.end(), symbol,
                                [](const Cell& c, int s) { return c.first < s; });
    }
    std::vector<Cell>::const_iterator find(int symbol) const {
        return std::lower_bound(cells_.begin(), cells_.end(), symbol,
                                [](const Cell& c, int s) { return c.first < s; });
    }

    double constant_;
    std::vector<Cell> cells_;
};

// Priorities below required become objective weights growing geometrically,
// so that a higher priority wins a direct conflict by a wide margin
// (750 against 250 weighs a thousand to one).
double weightFor(double priority) {
    // The weight is a million to the power of priority / requiredPriority: half of the required
    // priority weighs 1000, a quarter about 32.
    return std::exp(priority * std::log(1.0e6) / ConstraintSolver::requiredPriority);
}

}  // namespace

// Holds the tableau and the constraints it was built from. Between operations, rows name only
// symbols outside the basis, and restricted basics have constants of zero or more. A basic symbol
// must therefore be replaced by its row wherever it would appear, which createRow does for new
// rows and substitute for existing ones.
struct ConstraintSolver::Impl {
    struct Constraint {
        Expression expression;
        Relation relation = Relation::equal;
        double priority = requiredPriority;
        bool alive = false;
        // The marker belongs to this constraint alone, so its column shows which rows the
        // constraint has been mixed into. A second symbol, `other`, exists only below required
        // priority; -1 means none.
        int marker = -1;
        int other = -1;
        // Coefficient of the marker in the constraint's own row.
        double markerSign = 1;
    };

    // This table, rowOf, basicIndex, columns and visited are indexed by symbol id and must grow
    // together, which is why newSymbol is the place that extends them.
    std::vector<SymbolType> types;
    std::vector<std::unique_ptr<Row>> rowOf;  // by symbol, null when not basic
    std::vector<int> basics;                  // symbols that own a row
    std::vector<int> basicIndex;              // position in basics, by symbol
    // Basic symbols whose constant went negative, waiting for dualOptimize. An entry may be out of
    // date by the time it is read.
    std::vector<int> infeasible;
    std::vector<int> freeSymbols;
    // For each symbol, the basic symbols whose rows may hold it. Entries go
    // stale as rows change and are pruned when the column is walked.
    std::vector<std::vector<int>> columns;
    // A basic counts as seen when its mark equals visitTick, so raising the tick clears the marks
    // without touching the table.
    std::vector<unsigned> visited;
    unsigned visitTick = 0;
    // Scratch list for substitute, kept here to reuse its storage.
    std::vector<int> added;
    // The weighted sum of error symbols to be minimised, written in symbols outside the basis like
    // the other rows.
    Row objective;
    // Set only while addWithArtificialVariable runs. substitute keeps it in step with the pivots
    // meanwhile.
    std::unique_ptr<Row> artificial;

    // The index is the ConstraintId handed to callers, so entries are never shifted; dead ones are
    // filled again through freeConstraintIds.
    std::vector<Constraint> constraints;
    std::vector<int> freeConstraintIds;
    int liveConstraints = 0;
    int liveVariables = 0;

    int newSymbol(SymbolType type) {
        if (!freeSymbols.empty()) {
            const int symbol = freeSymbols.back();
            freeSymbols.pop_back();
            types[symbol] = type;
            return symbol;
        }
        columns.emplace_back();
        visited.push_back(0);
        types.push_back(type);
        rowOf.emplace_back();
        basicIndex.push_back(-1);
        return int(types.size()) - 1;
    }

    // Only for a symbol that no row mentions any more.
    void releaseSymbol(int symbol) {
        // The dead type makes validExpression refuse the id until newSymbol gives it out again.
        // The column is cleared so that a new owner doesn't inherit old entries.
        types[symbol] = SymbolType::dead;
        column(symbol).clear();
        freeSymbols.push_back(symbol);
    }

    bool isRestricted(int symbol) const { return types[symbol] != SymbolType::external; }

    // Debug builds check every symbol index against the tables: an id past
    // them is a symbol that was lost, and would reach freed memory.
    void checkSymbol([[maybe_unused]] int symbol) const {
        assert(symbol >= 0 && symbol < int(types.size()) && "symbol id out of range");
        assert(types.size() == rowOf.size() && types.size() == columns.size() && types.size() == visited.size() &&
               types.size() == basicIndex.size() && "symbol tables out of step");
    }

    Row* row(int symbol) const {
        checkSymbol(symbol);
        return rowOf[symbol].get();
    }
    std::unique_ptr<Row>& slot(int symbol) {
        checkSymbol(symbol);
        return rowOf[symbol];
    }
    std::vector<int>& column(int symbol) {
        checkSymbol(symbol);
        return columns[symbol];
    }

    // The basic rows that hold `symbol`, each once.
    const std::vector<int>& rowsWith(int symbol) {
        std::vector<int>& list = column(symbol);
        // The column is compacted in place: `keep` never overtakes the read position. The result
        // is the column itself, so a caller must not add to this symbol's column while walking it.
        ++visitTick;
        size_t keep = 0;
        for (int basic : list) {
            const Row* r = row(basic);
            if (!r || visited[basic] == visitTick || r->coefficientFor(symbol) == 0.0) continue;
            visited[basic] = visitTick;
            list[keep++] = basic;
        }
        list.resize(keep);
        return list;
    }

    void setRow(int symbol, std::unique_ptr<Row> r) {
        // Columns are filled while `r` still owns the cells, before the move below. rowsWith
        // relies on this: a row missing from a column would be skipped by substitution.
        for (const auto& cell : r->cells()) column(cell.first).push_back(symbol);
        std::unique_ptr<Row>& current = slot(symbol);
        assert(types[symbol] != SymbolType::dead && "a row for a released symbol");
        if (!current) {
            basicIndex[symbol] = int(basics.size());
            basics.push_back(symbol);
        }
        current = std::move(r);
    }

    std::unique_ptr<Row> takeRow(int symbol) {
        std::unique_ptr<Row> r = std::move(slot(symbol));
        if (r) {
            // Removes from basics in constant time by moving the last entry into the gap: taking 4
            // from [4, 7, 9] leaves [9, 7]. The -1 is written last because the symbol may itself
            // be the last entry. Column entries stay behind for rowsWith to prune.
            const int index = basicIndex[symbol];
            const int last = basics.back();
            basics[index] = last;
            basicIndex[last] = index;
            basics.pop_back();
            basicIndex[symbol] = -1;
        }
        return r;
    }

    std::unique_ptr<Row> createRow(Constraint& c) {
        auto r = std::make_unique<Row>(c.expression.constant);
        for (const Term& term : c.expression.terms) {
            if (nearZero(term.coefficient)) continue;
            checkSymbol(term.variable);
            assert(types[term.variable] == SymbolType::external && "a constraint on a removed variable");
            // A basic variable is replaced by its row at once, so that the new row holds only
            // symbols outside the basis.
            if (const Row* basic = row(term.variable))
                r->insert(*basic, term.coefficient);
            else
                r->insert(term.variable, term.coefficient);
        }
        const bool required = c.priority >= requiredPriority;
        const double weight = weightFor(c.priority);
        c.other = -1;
        if (c.relation == Relation::equal) {
            // A required equality has no error to pay for. Its dummy lets nothing give way and
            // only tracks where the constraint went.
            if (required) {
                c.marker = newSymbol(SymbolType::dummy);
                c.markerSign = 1;
                r->insert(c.marker, 1.0);
            } else {
                // The marker takes an excess and `other` a shortfall, and both cost the same. For
                // x - 100 = 0, x = 130 makes the marker 30 and x = 70 makes `other` 30.
                c.marker = newSymbol(SymbolType::error);
                c.other = newSymbol(SymbolType::error);
                c.markerSign = -1;
                r->insert(c.marker, -1.0);
                r->insert(c.other, 1.0);
                objective.insert(c.marker, weight);
                objective.insert(c.other, weight);
            }
        } else {
            // The slack takes up the unused room: expression + slack = 0 keeps the expression at
            // or below zero, and expression - slack = 0 keeps it at or above.
            const double sign = c.relation == Relation::lessThanOrEqual ? 1.0 : -1.0;
            c.marker = newSymbol(SymbolType::slack);
            c.markerSign = sign;
            r->insert(c.marker, sign);
            // The error has the opposite sign to the slack, so it absorbs only a violation. For a
            // weak x - 100 <= 0 with x = 130, the slack is 0 and the error 30.
            if (!required) {
                c.other = newSymbol(SymbolType::error);
                r->insert(c.other, -sign);
                objective.insert(c.other, weight);
            }
        }
        // The row still reads "0 = ...", so flipping all signs changes nothing in meaning. A
        // constant of zero or more is what chooseSubject and the artificial variable start from.
        // markerSign keeps the sign from before the flip.
        if (r->constant() < 0) r->reverseSign();
        return r;
    }

    int chooseSubject(const Row& r, const Constraint& c) const {
        // An external symbol is preferred because it may take any value, so neither the sign of
        // its coefficient nor that of the constant matters.
        for (const auto& cell : r.cells())
            if (types[cell.first] == SymbolType::external) return cell.first;
        for (int symbol : {c.marker, c.other}) {
            if (symbol < 0) continue;
            const SymbolType t = types[symbol];
            // Solving for a symbol divides the constant by minus its coefficient. With a constant
            // of zero or more, only a negative coefficient gives this restricted symbol an allowed
            // value.
            if ((t == SymbolType::slack || t == SymbolType::error) && r.coefficientFor(symbol) < 0)
                return symbol;
        }
        return -1;
    }

    bool allDummies(const Row& r) const {
        for (const auto& cell : r.cells())
            if (types[cell.first] != SymbolType::dummy) return false;
        return true;
    }

    void substitute(int symbol, const Row& r) {
        // Pushing to columns during this walk is allowed because `r` doesn't hold `symbol`, so the
        // column being walked is never the one that grows.
        for (int basic : rowsWith(symbol)) {
            Row* target = row(basic);
            added.clear();
            target->substitute(symbol, r, &added);
            for (int s : added) column(s).push_back(basic);
            // External basics may be negative, so only restricted ones need repair.
            if (isRestricted(basic) && target->constant() < 0) infeasible.push_back(basic);
        }
        column(symbol).clear();
        // Both objectives follow each substitution. Otherwise they would name a symbol that is now
        // basic, and the choice of the entering symbol would rest on wrong coefficients.
        objective.substitute(symbol, r);
        if (artificial) artificial->substitute(symbol, r);
    }

    void pivot(int leaving, int entering) {
        // `leaving` must be basic and have `entering` in its row. The row is taken out first so
        // that substitute works only on the others.
        std::unique_ptr<Row> r = takeRow(leaving);
        r->solveFor(leaving, entering);
        substitute(entering, *r);
        setRow(entering, std::move(r));
    }

    int enteringSymbol(const Row& obj) const {
        // Raising a symbol with a negative coefficient lowers the objective. Cells are sorted, so
        // this picks the lowest id, one half of Bland's rule against endless cycling; leavingRow's
        // tie-break is the other half.
        for (const auto& cell : obj.cells())
            if (types[cell.first] != SymbolType::dummy && cell.second < 0) return cell.first;
        return -1;
    }

    int leavingRow(int entering) {
        double ratio = std::numeric_limits<double>::max();
        int found = -1;
        for (int basic : rowsWith(entering)) {
            if (!isRestricted(basic)) continue;
            const Row& r = *row(basic);
            const double c = r.coefficientFor(entering);
            if (c < 0) {
                // This is how far the entering symbol can rise before the row reaches zero, so the
                // smallest limit must win. With a = 6 - 2e and b = 5 - e the limits are 3 and 5: a
                // leaves and b drops to 2. Choosing b would push a to -4.
                const double candidate = -r.constant() / c;
                if (candidate < ratio || (candidate == ratio && basic < found)) {
                    ratio = candidate;
                    found = basic;
                }
            }
        }
        return found;
    }

    // Primal simplex on the given objective. False when unbounded, which the
    // construction of the tableau rules out; kept as a guard.
    bool optimize(const Row& obj) {
        // `obj` must be the live objective or artificial row, not a copy: pivot rewrites it
        // through substitute, and that is how the loop gets to its end.
        for (;;) {
            const int entering = enteringSymbol(obj);
            if (entering < 0) return true;
            const int leaving = leavingRow(entering);
            if (leaving < 0) return false;
            pivot(leaving, entering);
        }
    }

    int dualEnteringSymbol(const Row& r) const {
        double ratio = std::numeric_limits<double>::max();
        int entering = -1;
        for (const auto& cell : r.cells()) {
            if (cell.second > 0 && types[cell.first] != SymbolType::dummy) {
                // The smallest ratio keeps the objective's coefficients from going negative, so
                // the result stays optimal. For -4 + 2a + b with objective 6a + 5b, the ratios are
                // 3 and 5. Entering a leaves b with 5 - 3 = 2, while entering b would leave a with
                // 6 - 10 = -4.
                const double candidate = objective.coefficientFor(cell.first) / cell.second;
                if (candidate < ratio) {
                    ratio = candidate;
                    entering = cell.first;
                }
            }
        }
        return entering;
    }

    bool dualOptimize() {
        while (!infeasible.empty()) {
            const int leaving = infeasible.back();
            infeasible.pop_back();
            const Row* r = row(leaving);
            // The row may have gone or recovered since it was queued, so it is checked again.
            if (r && !nearZero(r->constant()) && r->constant() < 0) {
                const int entering = dualEnteringSymbol(*r);
                if (entering < 0) {
                    // No symbol can lift this row back to zero. The queue is emptied so that the
                    // caller's undo doesn't start from leftovers.
                    infeasible.clear();
                    return false;
                }
                pivot(leaving, entering);
            }
        }
        return true;
    }

    int anyPivotableSymbol(const Row& r) const {
        for (const auto& cell : r.cells()) {
            const SymbolType t = types[cell.first];
            if (t == SymbolType::slack || t == SymbolType::error) return cell.first;
        }
        return -1;
    }

    bool addWithArtificialVariable(std::unique_ptr<Row> r) {
        // Used when no symbol of the row can serve as subject. The artificial symbol equals the
        // whole row, whose constant createRow has made zero or more, so the tableau starts
        // feasible. Minimising a copy of that row then tries to bring the symbol to zero, at which
        // point the original equation holds.
        const int art = newSymbol(SymbolType::slack);
        artificial = std::make_unique<Row>(*r);
        setRow(art, std::move(r));
        optimize(*artificial);
        const bool success = nearZero(artificial->constant());
        artificial.reset();
        // The symbol may still be basic. An empty row can simply go, but one with cells carries an
        // equation and is handed to a slack or error symbol.
        if (std::unique_ptr<Row> artRow = takeRow(art)) {
            if (!artRow->cells().empty()) {
                const int entering = anyPivotableSymbol(*artRow);
                if (entering < 0) return false;
                artRow->solveFor(art, entering);
                substitute(entering, *artRow);
                setRow(entering, std::move(artRow));
            }
        }
        // Dropping the symbol from the remaining rows fixes it at zero. This must precede
        // releaseSymbol, or the next owner of the id would appear in these rows.
        for (int basic : rowsWith(art)) row(basic)->remove(art);
        objective.remove(art);
        releaseSymbol(art);
        return success;
    }

    // Adds the constraint's rows; false (with the tableau possibly disturbed)
    // when it is required and unsatisfiable.
    bool insertConstraint(Constraint& c) {
        std::unique_ptr<Row> r = createRow(c);
        int subject = chooseSubject(*r, c);
        // With dummies alone, the variables have cancelled out and the constraint only repeats or
        // contradicts required equalities. After x = 10, a second x = 10 leaves 0 and is kept
        // under its marker; x = 12 leaves 2 and is refused.
        if (subject < 0 && allDummies(*r)) {
            if (!nearZero(r->constant())) return false;
            subject = c.marker;
        }
        if (subject < 0) {
            if (!addWithArtificialVariable(std::move(r))) return false;
        } else {
            // The order matters as in pivot: existing rows take in the new expression before the
            // subject becomes basic.
            r->solveFor(subject);
            substitute(subject, *r);
            setRow(subject, std::move(r));
        }
        return optimize(objective);
    }

    void removeMarkerEffects(int marker, double priority) {
        // An error symbol entered the objective as weight times itself. If it has since become
        // basic, its row stands there in its place, so the same multiple of that row is taken out.
        const double weight = weightFor(priority);
        if (const Row* r = row(marker))
            objective.insert(*r, -weight);
        else
            objective.insert(marker, -weight);
    }

    int markerLeavingRow(int marker) {
        // Picks the row to give up its basic symbol when the marker enters. Restricted rows with a
        // negative coefficient come first, then those with a positive one, each by smallest ratio,
        // which keeps the other restricted constants from going below zero. An external row is
        // used only when no restricted row holds the marker, so its value may move freely.
        const double dmax = std::numeric_limits<double>::max();
        double r1 = dmax, r2 = dmax;
        int first = -1, second = -1, third = -1;
        for (int basic : rowsWith(marker)) {
            const Row& r = *row(basic);
            const double c = r.coefficientFor(marker);
            if (c == 0.0) continue;
            // A dummy's row (dummies only, constant zero) says another
            // required equality is this one again, or a sum with it. The
            // marker leaves the basis from there and no value moves; from any
            // other row, that row's constant would be carried into the
            // dummy's, and the other equality would stop holding.
            if (types[basic] == SymbolType::dummy) return basic;
            if (!isRestricted(basic)) {
                third = basic;
            } else if (c < 0) {
                const double ratio = -r.constant() / c;
                if (ratio < r1) { r1 = ratio; first = basic; }
            } else {
                const double ratio = r.constant() / c;
                if (ratio < r2) { r2 = ratio; second = basic; }
            }
        }
        return first >= 0 ? first : second >= 0 ? second : third;
    }

    bool extractConstraint(Constraint& c) {
        if (c.priority < requiredPriority) {
            // The weights come out first, while rows still show what the error symbols stand for.
            // After the pivot below, the marker's row is gone and could no longer be subtracted.
            if (types[c.marker] == SymbolType::error) removeMarkerEffects(c.marker, c.priority);
            if (c.other >= 0 && types[c.other] == SymbolType::error) removeMarkerEffects(c.other, c.priority);
        }
        // Dropping the marker's own row drops the constraint. If the marker isn't basic, it is
        // pivoted in first, so that the row taken away is one expressed for it.
        if (!takeRow(c.marker)) {
            const int leaving = markerLeavingRow(c.marker);
            if (leaving >= 0) pivot(leaving, c.marker);
            takeRow(c.marker);
        }
        // The marker has been eliminated from every row: its id can serve again.
        objective.remove(c.marker);
        releaseSymbol(c.marker);
        c.marker = c.other = -1;
        return optimize(objective);
    }

    // Shifts the constant of a live constraint by delta (in the constraint's
    // own orientation) and restores feasibility. Without the dual simplex
    // succeeding, the shift is undone.
    bool shiftConstant(Constraint& c, double delta) {
        // Adding delta to the constant equals moving the marker by -delta / markerSign, so no row
        // has to be built again. For a required x - 100 = 0 with x = 100 - d, changing -100 to
        // -120 gives a shift of 20, and x's constant becomes 100 + 20 = 120.
        const double shift = -delta / c.markerSign;
        if (Row* r = row(c.marker)) {
            if (types[c.marker] == SymbolType::dummy) {
                // A basic dummy has to be zero, so a shift off zero contradicts the other required
                // equalities. Nothing has been changed yet at this point.
                if (!nearZero(r->constant() + shift)) return false;
                r->add(shift);
            } else if (r->add(shift) < 0) {
                infeasible.push_back(c.marker);
            }
        } else {
            bool contradiction = false;
            for (int basic : rowsWith(c.marker)) {
                Row* target = row(basic);
                const double coefficient = target->coefficientFor(c.marker);
                if (coefficient == 0.0) continue;
                const double moved = target->add(-coefficient * shift);
                if (types[basic] == SymbolType::dummy) {
                    // A dummy's row names dummies only (they never enter), and
                    // every dummy is zero while the required equalities hold:
                    // the row says their constants agree. Off zero, in either
                    // direction, they no longer do; no pivot can mend that.
                    if (!nearZero(moved)) contradiction = true;
                } else if (moved < 0 && isRestricted(basic)) {
                    infeasible.push_back(basic);
                }
            }
            // Every row has been shifted, so the caller's shift back restores them all.
            if (contradiction) return false;
        }
        return dualOptimize();
    }

    void rebuild() {
        // Copied because the table is cleared next, while the types are still needed to restore
        // the variables.
        const std::vector<SymbolType> oldTypes = types;
        types.clear();
        rowOf.clear();
        columns.clear();
        visited.clear();
        basics.clear();
        basicIndex.clear();
        infeasible.clear();
        // The free list has to be empty before the ids are made again: newSymbol then appends, and
        // each id gets its old index.
        freeSymbols.clear();
        objective = Row();
        artificial.reset();
        // Every id comes back at its own index: the caller holds variable ids
        // and a variable must not change meaning. Only once all are made do
        // the ids that are not variables become free for the markers.
        for (SymbolType t : oldTypes) newSymbol(t == SymbolType::external ? t : SymbolType::dead);
        // Pushed from high to low, so the lowest free id is at the back and is handed out first.
        for (int symbol = int(types.size()) - 1; symbol >= 0; --symbol)
            if (types[symbol] != SymbolType::external) freeSymbols.push_back(symbol);
        // Markers and other symbols are assigned anew here; the constraint's own index, which the
        // caller holds, stays the same.
        for (Constraint& c : constraints) {
            if (!c.alive) continue;
            if (!insertConstraint(c)) c.alive = false;  // cannot happen for a state that held before
        }
    }

    bool validExpression(const Expression& e) const {
        if (!std::isfinite(e.constant)) return false;
        for (const Term& t : e.terms) {
            // One bad term refuses the expression before it touches a row, since a NaN would
            // spread through each later merge.
            if (!std::isfinite(t.coefficient)) return false;
            if (t.variable < 0 || t.variable >= int(types.size()) ||
                types[t.variable] != SymbolType::external)
                return false;
        }
        return true;
    }
};

ConstraintSolver::ConstraintSolver() : d(std::make_unique<Impl>()) {}
ConstraintSolver::~ConstraintSolver() = default;

ConstraintSolver::VariableId ConstraintSolver::addVariable() {
    // A new variable is in no row yet, so its value reads as 0 until a constraint moves it.
    ++d->liveVariables;
    return d->newSymbol(SymbolType::external);
}

void ConstraintSolver::removeVariable(VariableId variable) {
    if (variable < 0 || variable >= int(d->types.size()) ||
        d->types[variable] != SymbolType::external)
        return;
    // Remove the constraints on the variable first: their stored expressions still name its id,
    // and a rebuild would insert them again. If the variable isn't basic, its value is zero, so
    // striking it from the other rows moves no value.
    d->takeRow(variable);
    for (int basic : d->rowsWith(variable)) d->row(basic)->remove(variable);
    d->objective.remove(variable);
    d->releaseSymbol(variable);
    --d->liveVariables;
}

std::optional<ConstraintSolver::ConstraintId> ConstraintSolver::addConstraint(
    const Expression& expression, Relation relation, double priority) {
    if (!d->validExpression(expression) || !std::isfinite(priority) || priority <= 0) return std::nullopt;
    Impl::Constraint c;
    c.expression = expression;
    c.relation = relation;
    // Anything above requiredPriority counts as required; nullopt comes back for zero, negative or
    // non-finite priorities.
    c.priority = std::min(priority, requiredPriority);
    if (!d->insertConstraint(c)) {
        // The failed attempt may have left pivots behind; start over from
        // the constraints that did hold so the solver is exactly as before.
        d->rebuild();
        return std::nullopt;
    }
    c.alive = true;
    int id;
    if (!d->freeConstraintIds.empty()) {
        // Slots are reused, so an id kept after removeConstraint may later name a different
        // constraint.
        id = d->freeConstraintIds.back();
        d->freeConstraintIds.pop_back();
        d->constraints[id] = std::move(c);
    } else {
        id = int(d->constraints.size());
        d->constraints.push_back(std::move(c));
    }
    ++d->liveConstraints;
    return id;
}

bool ConstraintSolver::hasConstraint(ConstraintId constraint) const {
    return constraint >= 0 && constraint < int(d->constraints.size()) && d->constraints[constraint].alive;
}

void ConstraintSolver::removeConstraint(ConstraintId constraint) {
    if (!hasConstraint(constraint)) return;
    Impl::Constraint& c = d->constraints[constraint];
    // Marked dead before the extraction, so that a rebuild leaves it out.
    c.alive = false;
    if (!d->extractConstraint(c)) d->rebuild();
    c.expression.terms.clear();
    d->freeConstraintIds.push_back(constraint);
    --d->liveConstraints;
}

bool ConstraintSolver::setConstant(ConstraintId constraint, double value) {
    if (!hasConstraint(constraint) || !std::isfinite(value)) return false;
    Impl::Constraint& c = d->constraints[constraint];
    // Only the difference is applied to the tableau. The stored constant changes after success, so
    // it still holds the old value for the undo below.
    const double delta = value - c.expression.constant;
    if (delta == 0.0) return true;
    if (d->shiftConstant(c, delta)) {
        c.expression.constant = value;
        return true;
    }
    // The reverse shift restores the old state after a refusal. If that fails too, the rebuild
    // works from the stored constant, which is still the old one.
    if (!d->shiftConstant(c, -delta)) d->rebuild();
    return false;
}

double ConstraintSolver::constant(ConstraintId constraint) const {
    return hasConstraint(constraint) ? d->constraints[constraint].expression.constant : 0.0;
}

bool ConstraintSolver::setPriority(ConstraintId constraint, double priority) {
    if (!hasConstraint(constraint) || !std::isfinite(priority) || priority <= 0) return false;
    Impl::Constraint& c = d->constraints[constraint];
    priority = std::min(priority, requiredPriority);
    if (priority == c.priority) return true;
    // The priority decides which symbols a constraint has and what they weigh, so it is taken out
    // and inserted anew instead of being adjusted in place.
    const double old = c.priority;
    // Out of the tableau while it changes, so that a rebuild leaves it out.
    c.alive = false;
    if (!d->extractConstraint(c)) d->rebuild();
    c.priority = priority;
    if (d->insertConstraint(c)) {
        c.alive = true;
        return true;
    }
    // Refused: put the constraint back as it was.
    d->rebuild();
    // The failed insertion has disturbed the tableau, so the others are rebuilt without this
    // constraint before it returns with its old priority.
    c.priority = old;
    c.alive = d->insertConstraint(c);
    // If even the old form is refused, the constraint is given up: its id is no longer live, and
    // its slot can be reused.
    if (!c.alive) {
        d->rebuild();
        c.expression.terms.clear();
        d->freeConstraintIds.push_back(constraint);
        --d->liveConstraints;
    }
    return false;
}

double ConstraintSolver::value(VariableId variable) const {
    if (variable < 0 || variable >= int(d->types.size())) return 0.0;
    const Row* r = d->row(variable);
    // No row means outside the basis, where symbols are zero.
    return r ? r->constant() : 0.0;
}

int ConstraintSolver::constraintCount() const { return d->liveConstraints; }
int ConstraintSolver::variableCount() const { return d->liveVariables; }

}  // namespace ui
