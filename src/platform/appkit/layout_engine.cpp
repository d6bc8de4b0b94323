#include "platform/appkit/layout_engine.h"

#include <QDebug>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/appkit/constraint_solver.h"
#include "platform/appkit/view.h"

namespace ui {

struct LayoutEngineAccess {
    static void setInactive(LayoutConstraint* c) { c->active_ = false; }
};

namespace {

using Rel = ConstraintSolver::Relation;
using Expression = ConstraintSolver::Expression;

int diagnostics = 0;

void sortByActivation(std::vector<LayoutConstraint*>& constraints);

void report(const QString& what) {
    ++diagnostics;
    qWarning().noquote() << "Unable to satisfy constraints:" << what
                         << "conflicts with required constraints and is left out";
}

// The four unknowns of a view, in the root's coordinates with y downwards,
// and the constraints the engine adds on the view's behalf.
struct Vars {
    int x = -1, y = -1, w = -1, h = -1;
    // Frame pins of a view that keeps its frame (or of the root).
    bool pinned = false;
    bool pinnedToSuperview = false;
    bool superFlipped = false;
    int pin[4] = {-1, -1, -1, -1};
    // The last value each pin could not take, reported once.
    double refusedPin[4] = {std::nan(""), std::nan(""), std::nan(""), std::nan("")};
    // Intrinsic size: width hugging, width compression, height hugging,
    // height compression.
    bool intrinsicSynced = false;
    bool intrinsicDirty = false;
    int intrinsic[4] = {-1, -1, -1, -1};
    double intrinsicPriority[4] = {0, 0, 0, 0};
    Size intrinsicSize{View::noIntrinsicMetric, View::noIntrinsicMetric};
};

struct Engine;

struct Registry {
    // Active constraints, with the order they were activated in: when
    // constraints conflict, the one activated last is left out.
    struct Active {
        LayoutConstraintPtr constraint;
        std::uint64_t order;
    };
    std::unordered_map<LayoutConstraint*, Active> active;
    std::uint64_t activations = 0;
    // Changes of constraints or of the hierarchy of tracked views: engines
    // collect their views again only after one.
    std::uint64_t structure = 1;
    std::unordered_set<LayoutConstraint*> pending;
    // Views the layout system keeps data about: active constraints that name
    // them. ~View tells when they go (see install()).
    struct Tracked {
        std::vector<LayoutConstraint*> constraints;
    };
    std::unordered_map<const View*, Tracked> views;
    std::unordered_map<const View*, std::unique_ptr<Engine>> engines;
    bool installed = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

void viewDestroyed(const View* view);
void subtreeMoved(View* view);

// Tells the layout system when a tracked view changes superview.
class MoveWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ParentChange)
            if (auto* view = qobject_cast<View*>(watched)) subtreeMoved(view);
        return false;
    }
};

void track(const View* view) {
    Registry& r = registry();
    auto [it, added] = r.views.try_emplace(view);
    if (added) {
        static MoveWatcher* watcher = new MoveWatcher();
        const_cast<View*>(view)->installEventFilter(watcher);
    }
}

View* rootOf(View* view) {
    while (View* up = view->superview()) view = up;
    return view;
}

View* commonAncestor(View* a, View* b) {
    for (View* v = a; v; v = v->superview())
        if (b == v || b->isDescendantOf(v)) return v;
    return nullptr;
}

struct Engine {
    View* root;
    bool fitting = false;
    double fittingWidth = -1;
    ConstraintSolver solver;
    std::unordered_map<const View*, Vars> vars;
    std::unordered_map<LayoutConstraint*, int> installed;  // solver id, -1 when refused
    // Pins and intrinsic sizes changed by the last sync.
    int changes = 0;

    explicit Engine(View* r) : root(r) {}

    // ------------------------------------------------------------ vars

    Vars& ensureVars(View* view) {
        auto [it, added] = vars.try_emplace(view);
        if (added) {
            it->second.x = solver.addVariable();
            it->second.y = solver.addVariable();
            it->second.w = solver.addVariable();
            it->second.h = solver.addVariable();
            if (!fitting) track(view);
        }
        return it->second;
    }

    void removeIfSet(int& id) {
        if (id >= 0) solver.removeConstraint(id);
        id = -1;
    }

    void releaseVars(const View* view) {
        auto it = vars.find(view);
        if (it == vars.end()) return;
        Vars& v = it->second;
        for (int& id : v.pin) removeIfSet(id);
        for (int& id : v.intrinsic) removeIfSet(id);
        for (int id : {v.x, v.y, v.w, v.h}) solver.removeVariable(id);
        vars.erase(it);
    }

    // ------------------------------------------------------------ expressions

    // Adds coefficient * view.attribute (measured from `reference`'s origin
    // when one is given) to the expression.
    void addAttribute(Expression& e, View* view, LayoutAttribute attribute, double coefficient, View* reference) {
        const Vars& v = vars.at(view);
        const bool horizontal = LayoutConstraint::isHorizontal(attribute);
        const int position = horizontal ? v.x : v.y;
        const int length = horizontal ? v.w : v.h;
        double atPosition = 0, atLength = 0;
        switch (attribute) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
        case LayoutAttribute::top: atPosition = 1; break;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
        case LayoutAttribute::bottom: atPosition = 1; atLength = 1; break;
        case LayoutAttribute::width:
        case LayoutAttribute::height: atLength = 1; break;
        case LayoutAttribute::centerX:
        case LayoutAttribute::centerY: atPosition = 1; atLength = 0.5; break;
        case LayoutAttribute::notAnAttribute: return;
        }
        if (reference == view) atPosition = 0;  // its own origin
        if (atPosition != 0) {
            e.terms.push_back({position, atPosition * coefficient});
            if (reference) {
                const Vars& r = vars.at(reference);
                e.terms.push_back({horizontal ? r.x : r.y, -atPosition * coefficient});
            }
        }
        if (atLength != 0) e.terms.push_back({length, atLength * coefficient});
    }

    Expression expressionFor(LayoutConstraint& c) {
        Expression e;
        View* first = c.firstItem();
        View* second = c.secondItem();
        const bool sized = LayoutConstraint::isSizeAttribute(c.firstAttribute());
        if (!second) {
            // A size against a constant, or a position within the superview.
            addAttribute(e, first, c.firstAttribute(), 1, sized ? nullptr : first->superview());
        } else if (c.multiplier() == 1.0 || sized) {
            addAttribute(e, first, c.firstAttribute(), 1, nullptr);
            addAttribute(e, second, c.secondAttribute(), -c.multiplier(), nullptr);
        } else {
            // A scaled position only means something in one coordinate
            // system: the closest view holding both.
            View* common = commonAncestor(first, second);
            addAttribute(e, first, c.firstAttribute(), 1, common);
            addAttribute(e, second, c.secondAttribute(), -c.multiplier(), common);
        }
        e.constant = -c.constant();
        return e;
    }

    static Rel relationOf(LayoutRelation r) {
        return r == LayoutRelation::lessThanOrEqual ? Rel::lessThanOrEqual
               : r == LayoutRelation::equal         ? Rel::equal
                                                    : Rel::greaterThanOrEqual;
    }

    void install(LayoutConstraint* c) {
        const auto id = solver.addConstraint(expressionFor(*c), relationOf(c->relation()), c->priority());
        installed[c] = id ? *id : -1;
        if (!id && !fitting) report(c->description());
    }

    void uninstall(LayoutConstraint* c) {
        auto it = installed.find(c);
        if (it == installed.end()) return;
        if (it->second >= 0) solver.removeConstraint(it->second);
        installed.erase(it);
    }

    // ------------------------------------------------------------ pins

    // Keeps `id` as "expression == value" (required), changing only the
    // constant when it exists.
    void keep(Vars& v, int index, Expression e, double value, const char* what, View* view) {
        int& id = v.pin[index];
        e.constant = -value;
        if (id >= 0 && solver.constant(id) == e.constant) return;
        if (value == v.refusedPin[index]) return;  // already reported
        ++changes;
        bool held;
        if (id >= 0) {
            held = solver.setConstant(id, e.constant);
        } else {
            const auto added = solver.addConstraint(e, Rel::equal);
            id = added ? *added : -1;
            held = bool(added);
        }
        v.refusedPin[index] = held ? std::nan("") : value;
        if (!held && !fitting)
            report(QStringLiteral("the frame of %1 (%2 = %3)").arg(view->metaObject()->className()).arg(what).arg(value));
    }

    void syncPins(View* view, Vars& v) {
        View* up = view == root ? nullptr : view->superview();
        const bool flipped = up && up->isFlipped();
        if (v.pinnedToSuperview != bool(up) || v.superFlipped != flipped)
            for (int& id : v.pin) removeIfSet(id);
        v.pinnedToSuperview = bool(up);
        v.superFlipped = flipped;
        const Rect f = view->frame().standardized();
        if (!up) {
            keep(v, 0, Expression{{{v.x, 1}}}, 0, "x", view);
            keep(v, 1, Expression{{{v.y, 1}}}, 0, "y", view);
            if (fitting) return;  // the size is what is measured
            keep(v, 2, Expression{{{v.w, 1}}}, f.width(), "width", view);
            keep(v, 3, Expression{{{v.h, 1}}}, f.height(), "height", view);
            return;
        }
        const Vars& s = vars.at(up);
        keep(v, 0, Expression{{{v.x, 1}, {s.x, -1}}}, f.minX(), "x", view);
        if (flipped)
            keep(v, 1, Expression{{{v.y, 1}, {s.y, -1}}}, f.minY(), "y", view);
        else  // the distance from the superview's bottom stays
            keep(v, 1, Expression{{{v.y, 1}, {s.y, -1}, {s.h, -1}}}, -f.maxY(), "y", view);
        keep(v, 2, Expression{{{v.w, 1}}}, f.width(), "width", view);
        keep(v, 3, Expression{{{v.h, 1}}}, f.height(), "height", view);
    }

    void syncIntrinsic(View* view, Vars& v) {
        const double priorities[4] = {
            view->contentHuggingPriority(LayoutOrientation::horizontal),
            view->contentCompressionResistancePriority(LayoutOrientation::horizontal),
            view->contentHuggingPriority(LayoutOrientation::vertical),
            view->contentCompressionResistancePriority(LayoutOrientation::vertical),
        };
        const bool prioritiesChanged = !std::equal(priorities, priorities + 4, v.intrinsicPriority);
        if (v.intrinsicSynced && !v.intrinsicDirty && !prioritiesChanged) return;
        const Size size = (!v.intrinsicSynced || v.intrinsicDirty) ? view->intrinsicContentSize() : v.intrinsicSize;
        v.intrinsicSynced = true;
        v.intrinsicDirty = false;
        applyIntrinsic(v, size, priorities);
    }

    // Hugging (at most the natural length) and compression resistance (at
    // least it), per axis that has a natural length.
    void applyIntrinsic(Vars& v, Size size, const double priorities[4]) {
        ++changes;
        const double metrics[2] = {size.width, size.height};
        const double oldMetrics[2] = {v.intrinsicSize.width, v.intrinsicSize.height};
        for (int axis = 0; axis < 2; ++axis) {
            const int variable = axis == 0 ? v.w : v.h;
            const bool has = metrics[axis] >= 0 && std::isfinite(metrics[axis]);
            for (int k = 0; k < 2; ++k) {
                int& id = v.intrinsic[axis * 2 + k];
                const double priority = std::clamp(priorities[axis * 2 + k], 1.0, LayoutPriority::required);
                if (!has) {
                    removeIfSet(id);
                    continue;
                }
                const bool samePriority =
                    std::clamp(v.intrinsicPriority[axis * 2 + k], 1.0, LayoutPriority::required) == priority;
                if (id >= 0 && samePriority) {
                    if (oldMetrics[axis] != metrics[axis]) solver.setConstant(id, -metrics[axis]);
                    continue;
                }
                removeIfSet(id);
                const auto added = solver.addConstraint(Expression{{{variable, 1}}, -metrics[axis]},
                                                        k == 0 ? Rel::lessThanOrEqual : Rel::greaterThanOrEqual,
                                                        priority);
                id = added ? *added : -1;
            }
        }
        std::copy(priorities, priorities + 4, v.intrinsicPriority);
        v.intrinsicSize = size;
    }

    // Views whose natural height follows their width (wrapping text) are
    // asked again at the width just solved; true when any answer changed.
    bool refineWidthDependentSizes() {
        bool refined = false;
        for (auto& [view, v] : vars) {
            if (v.pinned || !v.intrinsicSynced) continue;
            const auto* dependent = dynamic_cast<const LayoutHeightForWidth*>(view);
            if (!dependent) continue;
            const Size size = dependent->intrinsicContentSizeForWidth(std::max(0.0, solver.value(v.w)));
            if (size == v.intrinsicSize) continue;
            const double priorities[4] = {v.intrinsicPriority[0], v.intrinsicPriority[1], v.intrinsicPriority[2],
                                          v.intrinsicPriority[3]};
            applyIntrinsic(v, size, priorities);
            refined = true;
        }
        return refined;
    }

    void settleWidthDependentSizes() {
        for (int round = 0; round < 3 && refineWidthDependentSizes(); ++round) {
        }
    }

    // ------------------------------------------------------------ pass

    // Views that need unknowns: the items of the constraints and every view
    // between them and the root, so that any frame can be written relative
    // to its superview.
    static void need(View* view, std::unordered_set<View*>& needed) {
        while (view && needed.insert(view).second) view = view->superview();
    }

    void collect(LayoutConstraint* c, std::unordered_set<View*>& needed) {
        need(c->firstItem(), needed);
        if (c->secondItem()) need(c->secondItem(), needed);
    }

    // The views with unknowns, parents before children (pins refer to the
    // superview's unknowns). Kept while the structure does not change.
    struct Entry {
        int depth;
        View* view;
        Vars* vars;
    };
    std::vector<Entry> ordered;
    std::uint64_t generation = 0;

    void collectViews(const std::vector<LayoutConstraint*>& adding) {
        std::unordered_set<View*> needed;
        needed.insert(root);
        for (const auto& [c, id] : installed) collect(c, needed);
        for (LayoutConstraint* c : adding) collect(c, needed);

        std::vector<const View*> gone;
        for (const auto& [view, v] : vars)
            if (!needed.count(const_cast<View*>(view))) gone.push_back(view);
        for (const View* view : gone) releaseVars(view);

        ordered.clear();
        ordered.reserve(needed.size());
        for (View* view : needed) {
            int depth = 0;
            for (View* up = view->superview(); up; up = up->superview()) ++depth;
            ordered.push_back({depth, view, nullptr});
        }
        std::sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) {
            return a.depth < b.depth || (a.depth == b.depth && a.view < b.view);
        });
        // Map nodes stay put when the map grows, so the pointers hold.
        for (Entry& entry : ordered) entry.vars = &ensureVars(entry.view);
    }

    // Brings the solver in line with the constraints and frames, solves.
    // Returns the views whose frames the engine sets.
    std::vector<View*> solve(const std::vector<LayoutConstraint*>& adding, bool structureChanged) {
        if (structureChanged || !adding.empty() || ordered.empty()) collectViews(adding);
        std::vector<View*> placed;
        for (const Entry& entry : ordered) {
            View* view = entry.view;
            Vars& v = *entry.vars;
            const bool pinned = view == root || view->translatesAutoresizingMaskIntoConstraints();
            if (pinned != v.pinned) {
                for (int& id : v.pin) removeIfSet(id);
                for (int& id : v.intrinsic) removeIfSet(id);
                v.intrinsicSynced = false;
                v.pinned = pinned;
            }
            if (pinned) {
                syncPins(view, v);
            } else {
                syncIntrinsic(view, v);
                placed.push_back(view);
            }
        }
        for (LayoutConstraint* c : adding) install(c);
        return placed;
    }

    Rect frameOf(View* view) const {
        const Vars& v = vars.at(view);
        const double w = std::max(0.0, solver.value(v.w));
        const double h = std::max(0.0, solver.value(v.h));
        View* up = view->superview();
        if (!up) return Rect(solver.value(v.x), solver.value(v.y), w, h);
        const Vars& s = vars.at(up);
        const double x = solver.value(v.x) - solver.value(s.x);
        const double top = solver.value(v.y) - solver.value(s.y);
        const double y = up->isFlipped() ? top : std::max(0.0, solver.value(s.h)) - top - h;
        return Rect(clean(x), clean(y), clean(w), clean(h));
    }

    // Values a hair off a whole point come from rounding inside the solver.
    static double clean(double value) {
        const double rounded = std::round(value * 1e6) / 1e6;
        return rounded == 0 ? 0 : rounded;
    }

    void write(const std::vector<View*>& placed) {
        for (View* view : placed) {
            // A view destroyed by an earlier write (from its superview's
            // resize handling) has left `vars`: skip it without touching it.
            if (!vars.count(view)) continue;
            const Rect f = frameOf(view);
            if (!(view->frame() == f)) view->setFrame(f);
        }
    }
};

Engine* engineFor(View* root) {
    auto& slot = registry().engines[root];
    if (!slot) {
        slot = std::make_unique<Engine>(root);
        track(root);
    }
    return slot.get();
}

Engine* engineHolding(LayoutConstraint* c) {
    for (auto& [root, engine] : registry().engines)
        if (engine->installed.count(c)) return engine.get();
    return nullptr;
}

void requestLayout(LayoutConstraint* c) {
    if (View* first = c->firstItem()) first->setNeedsLayout(true);
    if (View* second = c->secondItem()) second->setNeedsLayout(true);
}

// A view that leaves its superview loses the constraints that tie its
// subtree to views outside it, as the platform does; the constraints inside
// the subtree stay.
void subtreeMoved(View* view) {
    ++registry().structure;
    std::vector<LayoutConstraintPtr> crossing;
    for (const auto& [c, active] : registry().active) {
        View* first = c->firstItem();
        View* second = c->secondItem();
        if (!first || !second) continue;
        const bool firstInside = first->isDescendantOf(view);
        const bool secondInside = second->isDescendantOf(view);
        if (firstInside != secondInside) crossing.push_back(active.constraint);
    }
    LayoutConstraint::deactivate(crossing);
}

void viewDestroyed(const View* view) {
    Registry& r = registry();
    auto it = r.views.find(view);
    if (it == r.views.end()) {
        // Every view passes here; most the layout system never heard of.
        bool known = r.engines.count(view) > 0;
        for (const auto& [root, engine] : r.engines) known = known || engine->vars.count(view) > 0;
        if (!known) return;
    }
    ++r.structure;
    const std::vector<LayoutConstraint*> constraints =
        it != r.views.end() ? it->second.constraints : std::vector<LayoutConstraint*>();
    if (it != r.views.end()) r.views.erase(it);
    for (LayoutConstraint* c : constraints) {
        auto a = r.active.find(c);
        if (a == r.active.end()) continue;
        LayoutConstraintPtr keepAlive = a->second.constraint;
        for (auto& [root, engine] : r.engines) engine->uninstall(c);
        r.pending.erase(c);
        r.active.erase(a);
        LayoutEngineAccess::setInactive(c);
        // Forget the constraint on the other view too.
        for (const View* other : {static_cast<const View*>(c->firstItem()), static_cast<const View*>(c->secondItem())}) {
            auto t = other && other != view ? r.views.find(other) : r.views.end();
            if (t != r.views.end()) std::erase(t->second.constraints, c);
        }
    }
    for (auto& [root, engine] : r.engines) {
        engine->releaseVars(view);
        engine->ordered.clear();  // it may name the view: collect again
    }
    r.engines.erase(view);
}

void sortByActivation(std::vector<LayoutConstraint*>& constraints) {
    const auto& active = registry().active;
    std::sort(constraints.begin(), constraints.end(), [&](LayoutConstraint* a, LayoutConstraint* b) {
        return active.at(a).order < active.at(b).order;
    });
}

}  // namespace

// ---------------------------------------------------------------- public

void LayoutEngine::install() {
    Registry& r = registry();
    if (r.installed) return;
    r.installed = true;
    View::setLayoutPassHandler([](View* root) { layoutPass(root); });
    View::setViewDestructionHandler([](View* view) { viewDestroyed(view); });
    View::setIntrinsicContentSizeInvalidationHandler([](View* view) {
        for (auto& [root, engine] : registry().engines) {
            auto it = engine->vars.find(view);
            if (it != engine->vars.end()) it->second.intrinsicDirty = true;
        }
    });
}

void LayoutEngine::layoutPass(View* root) {
    Registry& r = registry();
    if (r.active.empty() && r.engines.empty()) return;
    auto found = r.engines.find(root);
    Engine* engine = found != r.engines.end() ? found->second.get() : nullptr;
    const bool structureChanged = !engine || engine->generation != r.structure;
    std::vector<LayoutConstraint*> adding;
    if (structureChanged) {
        // Trees that were added under another tree hand their constraints over.
        for (auto it = r.engines.begin(); it != r.engines.end();) {
            View* oldRoot = const_cast<View*>(it->first);
            if (oldRoot != root && oldRoot->superview()) {
                for (const auto& [c, id] : it->second->installed) r.pending.insert(c);
                it = r.engines.erase(it);
            } else {
                ++it;
            }
        }
        found = r.engines.find(root);
        engine = found != r.engines.end() ? found->second.get() : nullptr;
        if (engine) {
            // Constraints whose views left this tree wait for the tree they are in now.
            std::vector<LayoutConstraint*> leaving;
            for (const auto& [c, id] : engine->installed) {
                View* first = c->firstItem();
                View* second = c->secondItem();
                if (!first || rootOf(first) != root || (second && rootOf(second) != root)) leaving.push_back(c);
            }
            for (LayoutConstraint* c : leaving) {
                engine->uninstall(c);
                r.pending.insert(c);
            }
        }
        for (LayoutConstraint* c : r.pending) {
            View* first = c->firstItem();
            View* second = c->secondItem();
            if (first && rootOf(first) == root && (!second || rootOf(second) == root)) adding.push_back(c);
        }
        sortByActivation(adding);
        for (LayoutConstraint* c : adding) r.pending.erase(c);
        if (!engine && adding.empty()) return;  // a tree without constraints
        if (!engine) engine = engineFor(root);
        if (engine->installed.empty() && adding.empty()) {
            r.engines.erase(root);
            return;
        }
    }
    engine->changes = 0;
    std::vector<View*> placed = engine->solve(adding, structureChanged);
    engine->generation = r.structure;
    engine->settleWidthDependentSizes();
    engine->write(placed);
    // Written frames can change what feeds the layout: a wrapping label's
    // height follows its width, autoresizing moves frame-laid views. Settle
    // here rather than rely on another round of the pass.
    for (int round = 0; round < 3; ++round) {
        engine->changes = 0;
        placed = engine->solve({}, false);
        engine->settleWidthDependentSizes();
        if (engine->changes == 0) break;
        engine->write(placed);
    }
}

Size LayoutEngine::fittingSize(View* view, double width) {
    if (!view) return {};
    Registry& r = registry();
    Engine engine(view);
    engine.fitting = true;
    engine.fittingWidth = width;
    std::vector<LayoutConstraint*> constraints;
    std::unordered_set<LayoutConstraint*> seen;
    std::vector<View*> stack{view};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        auto t = r.views.find(v);
        if (t != r.views.end()) {
            for (LayoutConstraint* c : t->second.constraints) {
                View* other = c->firstItem() == v ? c->secondItem() : c->firstItem();
                if (other && other != view && !other->isDescendantOf(view)) continue;
                if (c->firstItem() == view && !c->secondItem() && !LayoutConstraint::isSizeAttribute(c->firstAttribute()))
                    continue;  // the view's place in its superview does not bear on its size
                if (seen.insert(c).second) constraints.push_back(c);
            }
        }
        for (View* s : v->subviews()) stack.push_back(s);
    }
    sortByActivation(constraints);
    engine.solve(constraints, true);
    Vars& root = engine.vars.at(view);
    if (width >= 0) {
        engine.solver.addConstraint(Expression{{{root.w, 1}}, -width}, Rel::equal);
    } else {
        engine.solver.addConstraint(Expression{{{root.w, 1}}}, Rel::equal, LayoutPriority::fittingSizeCompression);
    }
    engine.solver.addConstraint(Expression{{{root.h, 1}}}, Rel::equal, LayoutPriority::fittingSizeCompression);
    engine.settleWidthDependentSizes();
    return Size(Engine::clean(std::max(0.0, engine.solver.value(root.w))),
                Engine::clean(std::max(0.0, engine.solver.value(root.h))));
}

std::vector<LayoutConstraintPtr> LayoutEngine::constraintsAffecting(const View* view) {
    std::vector<LayoutConstraintPtr> result;
    Registry& r = registry();
    auto t = r.views.find(view);
    if (t == r.views.end()) return result;
    for (LayoutConstraint* c : t->second.constraints) result.push_back(r.active.at(c).constraint);
    return result;
}

int LayoutEngine::diagnosticCount() { return diagnostics; }

void LayoutEngine::activated(LayoutConstraint* c) {
    install();
    Registry& r = registry();
    ++r.structure;
    r.active[c] = {c->shared_from_this(), ++r.activations};
    r.pending.insert(c);
    for (View* v : {c->firstItem(), c->secondItem()}) {
        if (!v) continue;
        track(v);
        r.views[v].constraints.push_back(c);
    }
    requestLayout(c);
}

void LayoutEngine::deactivated(LayoutConstraint* c) {
    Registry& r = registry();
    ++r.structure;
    auto a = r.active.find(c);
    if (a == r.active.end()) return;
    LayoutConstraintPtr keepAlive = a->second.constraint;
    if (Engine* engine = engineHolding(c)) engine->uninstall(c);
    r.pending.erase(c);
    for (View* v : {c->firstItem(), c->secondItem()}) {
        auto t = v ? r.views.find(v) : r.views.end();
        if (t != r.views.end()) std::erase(t->second.constraints, c);
    }
    r.active.erase(a);
    requestLayout(c);
}

void LayoutEngine::constantChanged(LayoutConstraint* c) {
    Engine* engine = engineHolding(c);
    if (engine) {
        const int id = engine->installed.at(c);
        if (id < 0 || !engine->solver.setConstant(id, -c->constant())) {
            // Refused before or refused now: try it afresh at the next pass.
            engine->uninstall(c);
            registry().pending.insert(c);
            ++registry().structure;
        }
    }
    requestLayout(c);
}

void LayoutEngine::priorityChanged(LayoutConstraint* c) {
    if (Engine* engine = engineHolding(c)) {
        engine->uninstall(c);
        registry().pending.insert(c);
    }
    ++registry().structure;
    requestLayout(c);
}

}  // namespace ui
