/*
 * Lays out items in wrapping lines and keeps item objects only for the part in sight. reloadData
 * copies the item counts from the data source; computeLayout turns them into frames_, tile sizes
 * this view to the content, and updateVisibleItems matches shown_ to the visible rectangle, in
 * that order because each step uses the result of the one before. The clip view's geometryChanged
 * signal runs the last three steps again on scrolling and resizing. Selection is kept by index
 * path, apart from the items, so it outlives an item that scrolls away.
 */
#include "platform/appkit/collection_view.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/clip_view.h"
#include "platform/appkit/event.h"
#include "platform/appkit/graphics_context.h"

namespace ui {

CollectionViewItem::CollectionViewItem() = default;

// The pointer is a QPointer, so a view that was already destroyed reads as null here and is not
// deleted twice.
CollectionViewItem::~CollectionViewItem() {
    if (view_) view_->deleteLater();
}

View* CollectionViewItem::view() {
    if (!view_) loadView();
    // Covers a loadView() override that sets no view, so callers can use the result without a null
    // check.
    if (!view_) view_ = new View();
    return view_;
}

void CollectionViewItem::setView(View* view) { view_ = view; }

void CollectionViewItem::loadView() { setView(new View()); }

CollectionView::CollectionView(const Rect& frame) : View(frame) {}

CollectionView::~CollectionView() = default;

void CollectionView::setCollectionViewLayout(const CollectionViewFlowLayout& layout) {
    layout_ = layout;
    computeLayout();
    tile();
    updateVisibleItems();
}

// Registering an identifier again replaces its factory, but items already pooled under it are
// still handed out first.
void CollectionView::registerClass(std::function<CollectionViewItem*()> factory, const QString& identifier) {
    factories_[identifier] = std::move(factory);
}

// Takes the most recently pooled item, skipping those destroyed while they waited. An unknown
// identifier or an empty factory gives a plain item. A new item becomes a QObject child of this
// view; a reused one comes back hidden and with its old content, for the data source to fill
// again.
CollectionViewItem* CollectionView::makeItemWithIdentifier(const QString& identifier, const IndexPath&) {
    auto& pool = pool_[identifier];
    while (!pool.empty()) {
        QPointer<CollectionViewItem> item = pool.back();
        pool.pop_back();
        if (item) return item;
    }
    auto factory = factories_.find(identifier);
    CollectionViewItem* item = factory != factories_.end() && factory->second ? factory->second() : new CollectionViewItem();
    item->setParent(this);
    item->identifier_ = identifier;
    item->collection_ = this;
    return item;
}

void CollectionView::setBackgroundColors(const std::vector<Color>& colors) {
    backgrounds_ = colors;
    setNeedsDisplay(true);
}

int CollectionView::numberOfItemsInSection(int section) const {
    return section >= 0 && section < int(counts_.size()) ? counts_[section] : 0;
}

// ---------------------------------------------------------------- layout

void CollectionView::computeLayout() {
    // Works in two axes, along and across the scroll direction, so one loop serves both
    // directions. Sections follow one another along the scroll direction, each with its own
    // insets, and an empty section still takes up its insets.
    frames_.clear();
    const bool vertical = layout_.scrollDirection == CollectionViewScrollDirection::vertical;
    const EdgeInsets in = layout_.sectionInset;
    // The extent across the scroll direction comes from the clip view (or this view).
    Size across = frame().size;
    if (auto* clip = qobject_cast<ClipView*>(superview())) across = clip->frame().size;
    double along = 0;  // running extent in the scroll direction
    double maxAcross = 0;
    for (int section = 0; section < int(counts_.size()); ++section) {
        const double lineStart = vertical ? in.left : in.top;
        const double lineLimit = (vertical ? across.width - in.right : across.height - in.bottom);
        double cursorAlong = along + (vertical ? in.top : in.left);
        double cursorAcross = lineStart;
        double lineThickness = 0;
        std::vector<IndexPath> line;
        auto finishLine = [&] {
            cursorAlong += lineThickness;
            line.clear();
        };
        for (int item = 0; item < counts_[section]; ++item) {
            const IndexPath path{section, item};
            Size size = layout_.itemSize;
            if (delegate_) {
                const Size s = delegate_->collectionViewLayoutSizeForItemAtIndexPath(this, path);
                if (s.width > 0 && s.height > 0) size = s;
            }
            const double extentAcross = vertical ? size.width : size.height;
            const double extentAlong = vertical ? size.height : size.width;
            // With 200 across, no insets, items of 50 and gaps of 10, items start at 0, 60 and
            // 120; a fourth at 180 would end at 230, so it wraps. An item too big for a line stays
            // alone on it, because an empty line never wraps. The small tolerance keeps rounding
            // from wrapping an exact fit.
            if (!line.empty() && cursorAcross + extentAcross > lineLimit + 1e-9) {
                finishLine();
                cursorAlong += layout_.minimumLineSpacing;
                cursorAcross = lineStart;
                lineThickness = 0;
            }
            const Rect r = vertical ? Rect(cursorAcross, cursorAlong, size.width, size.height)
                                    : Rect(cursorAlong, cursorAcross, size.width, size.height);
            frames_[path] = r;
            line.push_back(path);
            cursorAcross += extentAcross + layout_.minimumInteritemSpacing;
            // The largest item sets how far the next line moves on.
            lineThickness = std::max(lineThickness, extentAlong);
            // The cursor is already past the gap after this item, so the gap is taken off again.
            maxAcross = std::max(maxAcross, cursorAcross - layout_.minimumInteritemSpacing);
        }
        if (!line.empty()) finishLine();
        along = cursorAlong + (vertical ? in.bottom : in.right);
    }
    // Vertical content keeps the available width even if an item is wider, whereas horizontal
    // content grows in height to hold its tallest line.
    content_ = vertical ? Size(across.width, along) : Size(along, std::max(across.height, maxAcross + in.bottom));
}

Rect CollectionView::visibleRect() const { return ClipView::visibleRectOf(this); }

// Inside a clip view the size is the content's, but at least the clip view's; elsewhere the frame
// is left alone. While tiling_ is set, the geometryChanged handler returns at once, so setting the
// frame here cannot start a nested pass.
void CollectionView::tile() {
    if (tiling_) return;
    tiling_ = true;
    Size size = content_;
    auto* clip = qobject_cast<ClipView*>(superview());
    if (clip) {
        size.width = std::max(size.width, clip->frame().size.width);
        size.height = std::max(size.height, clip->frame().size.height);
    } else {
        size = frame().size;
    }
    const bool resized = !(size == frame().size);
    if (resized) setFrameSize(size);
    for (auto& [path, item] : shown_)
        if (item && frames_.count(path)) item->view()->setFrame(frames_[path]);
    setNeedsDisplay(true);
    tiling_ = false;
    // Comes after the flag is cleared so that the handler runs for the new size. That pass
    // computes the same size again and so ends here.
    if (resized && clip) clip->documentFrameDidChange();
}

// The view is hidden but stays a subview, which spares adding it again on reuse. Without an
// identifier the item could not be found in the pool, so it is deleted once control returns to the
// event loop.
void CollectionView::recycle(CollectionViewItem* item) {
    if (!item) return;
    item->view()->setHidden(true);
    item->setSelected(false);
    if (!item->identifier().isEmpty())
        pool_[item->identifier()].push_back(item);
    else
        item->deleteLater();
}

// Items out of sight are recycled before new ones are requested, so the data source can get them
// back from makeItemWithIdentifier in the same pass. The flag stops a nested call, for instance
// from a data source that triggers a layout, from changing shown_ during the loops.
void CollectionView::updateVisibleItems() {
    if (updating_ || !dataSource_) return;
    updating_ = true;
    const Rect visible = visibleRect();
    for (auto it = shown_.begin(); it != shown_.end();) {
        auto frame = frames_.find(it->first);
        if (!it->second || frame == frames_.end() || !frame->second.intersects(visible)) {
            recycle(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [path, rect] : frames_) {
        if (!rect.intersects(visible) || shown_.count(path)) continue;
        CollectionViewItem* item = dataSource_->collectionViewItemForRepresentedObjectAtIndexPath(this, path);
        // The path stays out of shown_, so the data source is asked for it again on the next pass.
        if (!item) continue;
        View* view = item->view();
        if (view->superview() != this) addSubview(view);
        view->setHidden(false);
        view->setFrame(rect);
        item->setSelected(selected_.count(path) > 0);
        shown_[path] = item;
    }
    updating_ = false;
}

// Old items go to the pool first and serve the new data. Negative counts become 0. Until the next
// reload the layout uses these stored counts, so a change in the data source has no effect before
// then.
void CollectionView::reloadData() {
    for (auto& [path, item] : shown_) recycle(item);
    shown_.clear();
    counts_.clear();
    if (dataSource_) {
        const int sections = std::max(0, dataSource_->numberOfSectionsInCollectionView(this));
        for (int s = 0; s < sections; ++s)
            counts_.push_back(std::max(0, dataSource_->collectionViewNumberOfItemsInSection(this, s)));
    }
    // Reloading drops the selection.
    selected_.clear();
    computeLayout();
    tile();
    updateVisibleItems();
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& path) const {
    auto it = frames_.find(path);
    return it == frames_.end() ? Rect() : it->second;
}

// Searches the frames rather than the shown items, in path order; if frames overlap, the lowest
// path wins.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) const {
    for (const auto& [path, rect] : frames_)
        if (rect.contains(point)) return path;
    return std::nullopt;
}

CollectionViewItem* CollectionView::itemAtIndexPath(const IndexPath& path) const {
    auto it = shown_.find(path);
    return it == shown_.end() ? nullptr : it->second.data();
}

std::vector<CollectionViewItem*> CollectionView::visibleItems() const {
    std::vector<CollectionViewItem*> items;
    for (const auto& [path, item] : shown_)
        if (item) items.push_back(item);
    return items;
}

std::optional<IndexPath> CollectionView::indexPathForItem(const CollectionViewItem* item) const {
    for (const auto& [path, shown] : shown_)
        if (shown == item) return path;
    return std::nullopt;
}

// Includes hidden views waiting in the pool, so it can exceed the number of items in sight.
int CollectionView::itemViewCount() const { return int(subviews().size()); }

void CollectionView::scrollToItemsAtIndexPaths(const std::set<IndexPath>& paths, unsigned position) {
    auto* clip = qobject_cast<ClipView*>(superview());
    if (!clip) return;
    Rect target;
    bool any = false;
    for (const IndexPath& path : paths) {
        auto it = frames_.find(path);
        if (it == frames_.end()) continue;
        target = any ? target.united(it->second) : it->second;
        any = true;
    }
    if (!any) return;  // paths outside the items scroll nowhere
    namespace P = CollectionViewScrollPosition;
    const Rect b = clip->bounds();
    // The frames are in this view's coordinates; adding its origin gives the clip view's, in which
    // scroll positions are expressed.
    const Rect t(target.origin.x + frame().origin.x, target.origin.y + frame().origin.y, target.size.width,
                 target.size.height);
    Point p = b.origin;
    // On each axis the first matching flag wins, and an axis without a flag keeps its position.
    // Centring a target whose middle is at 500 in a clip view 200 high gives 400. With no flag at
    // all, both axes move only as far as needed; scrollToPoint then clamps the result.
    if (position & P::left) p.x = t.minX();
    else if (position & P::right) p.x = t.maxX() - b.size.width;
    else if (position & P::centeredHorizontally) p.x = t.midX() - b.size.width / 2;
    else if (position & P::nearestHorizontalEdge) {
        if (t.minX() < b.minX()) p.x = t.minX();
        else if (t.maxX() > b.maxX()) p.x = t.maxX() - b.size.width;
    }
    if (position & P::top) p.y = t.minY();
    else if (position & P::bottom) p.y = t.maxY() - b.size.height;
    else if (position & P::centeredVertically) p.y = t.midY() - b.size.height / 2;
    if (position == P::none) {
        if (t.minY() < b.minY()) p.y = t.minY();
        else if (t.maxY() > b.maxY()) p.y = t.maxY() - b.size.height;
        if (t.minX() < b.minX()) p.x = t.minX();
        else if (t.maxX() > b.maxX()) p.x = t.maxX() - b.size.width;
    }
    clip->scrollToPoint(p);
    updateVisibleItems();
}

// ---------------------------------------------------------------- selection

void CollectionView::selectItemsAtIndexPaths(const std::set<IndexPath>& paths, unsigned scrollPosition) {
    // Unknown paths are dropped. In single selection the old selection is cleared even if no valid
    // path remains, and of several paths the lowest is kept. The delegate is not told here;
    // mouseDown does that for user clicks. A scroll position of 0 means no scrolling.
    std::set<IndexPath> valid;
    for (const IndexPath& p : paths)
        if (frames_.count(p)) valid.insert(p);
    if (!allowsMultiple_) {
        selected_.clear();
        if (!valid.empty()) valid = {*valid.begin()};
    }
    selected_.insert(valid.begin(), valid.end());
    for (auto& [path, item] : shown_)
        if (item) item->setSelected(selected_.count(path) > 0);
    if (scrollPosition) scrollToItemsAtIndexPaths(valid, scrollPosition);
}

void CollectionView::deselectItemsAtIndexPaths(const std::set<IndexPath>& paths) {
    for (const IndexPath& p : paths) selected_.erase(p);
    for (auto& [path, item] : shown_)
        if (item) item->setSelected(selected_.count(path) > 0);
}

// The copy is needed: deselectItemsAtIndexPaths erases from selected_ while it walks the set it
// was given.
void CollectionView::deselectAll() { deselectItemsAtIndexPaths(std::set<IndexPath>(selected_)); }

void CollectionView::mouseDown(Event& event) {
    if (!selectable_) return;
    const auto path = indexPathForItemAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    if (!path) {
        if (allowsEmpty_ && !selected_.empty()) {
            const std::set<IndexPath> old = selected_;
            deselectAll();
            if (delegate_) delegate_->collectionViewDidDeselectItemsAtIndexPaths(this, old);
        }
        return;
    }
    if (selected_.count(*path) && allowsMultiple_) return;
    // Only single selection replaces what was there, so only then can paths be dropped. Clicking
    // the selected item again drops nothing but still reports a selection.
    const std::set<IndexPath> old = allowsMultiple_ ? std::set<IndexPath>() : selected_;
    selectItemsAtIndexPaths({*path});
    std::set<IndexPath> dropped;
    for (const IndexPath& p : old)
        if (!(p == *path)) dropped.insert(p);
    if (delegate_ && !dropped.empty()) delegate_->collectionViewDidDeselectItemsAtIndexPaths(this, dropped);
    if (delegate_) delegate_->collectionViewDidSelectItemsAtIndexPaths(this, {*path});
}

// ---------------------------------------------------------------- hooks

void CollectionView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (!backgrounds_.empty()) context.fillRect(bounds(), backgrounds_.front());
}

void CollectionView::layout() {
    View::layout();
    computeLayout();
    tile();
    updateVisibleItems();
}

void CollectionView::viewDidMoveToSuperview() {
    // Without this, a former clip view would go on driving the layout after a move.
    disconnect(clipConnection_);
    if (auto* clip = qobject_cast<ClipView*>(superview()))
        clipConnection_ = connect(clip, &ClipView::geometryChanged, this, [this] {
            if (tiling_) return;
            computeLayout();
            tile();
            updateVisibleItems();
        });
    setNeedsLayout(true);
}

void CollectionView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    // Inside a clip view the extent comes from that view, whose signal already leads to a new
    // layout.
    if (!qobject_cast<ClipView*>(superview()) && !tiling_) {
        computeLayout();
        updateVisibleItems();
    }
}

}  // namespace ui
