#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/appkit/view.h"

namespace ui {

class ClipView;
class CollectionView;

struct IndexPath {
    int section = 0;
    int item = 0;
    auto operator<=>(const IndexPath&) const = default;
};

// One cell of a collection view: an object that owns a view, made by the
// collection view from a registered factory and reused under its identifier.
class CollectionViewItem : public QObject {
    Q_OBJECT
public:
    CollectionViewItem();
    ~CollectionViewItem() override;

    // The item's view, made by loadView() on first use.
    View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(View* view);
    // Makes the view; the default makes a plain one.
    virtual void loadView();

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    QString identifier() const { return identifier_; }
    CollectionView* collectionView() const { return collection_; }

private:
    friend class CollectionView;
    QPointer<View> view_;
    bool selected_ = false;
    QString identifier_;
    CollectionView* collection_ = nullptr;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView* view) { return 1; }
    virtual int collectionViewNumberOfItemsInSection(CollectionView* view, int section) = 0;
    virtual CollectionViewItem* collectionViewItemForRepresentedObjectAtIndexPath(CollectionView* view,
                                                                                    const IndexPath& path) = 0;
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual void collectionViewDidSelectItemsAtIndexPaths(CollectionView* view, const std::set<IndexPath>& paths) {}
    virtual void collectionViewDidDeselectItemsAtIndexPaths(CollectionView* view, const std::set<IndexPath>& paths) {}
    // A size with both sides above 0 replaces the layout's item size.
    virtual Size collectionViewLayoutSizeForItemAtIndexPath(CollectionView* view, const IndexPath& path) {
        return {-1, -1};
    }
};

enum class CollectionViewScrollDirection { vertical = 0, horizontal = 1 };

// Items in lines that wrap: left to right then down (vertical scrolling), or
// top to bottom then right (horizontal scrolling).
struct CollectionViewFlowLayout {
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::vertical;
};

namespace CollectionViewScrollPosition {
constexpr unsigned none = 0;
constexpr unsigned top = 1 << 0;
constexpr unsigned centeredVertically = 1 << 1;
constexpr unsigned bottom = 1 << 2;
constexpr unsigned nearestHorizontalEdge = 1 << 9;
constexpr unsigned left = 1 << 3;
constexpr unsigned centeredHorizontally = 1 << 4;
constexpr unsigned right = 1 << 5;
}  // namespace CollectionViewScrollPosition

// A grid of items laid out by a flow layout. Only the items in sight have
// views; items leaving the sight are kept for reuse under their identifier.
// Flipped, and normally the document view of a scroll view.
class CollectionView : public View {
    Q_OBJECT
public:
    explicit CollectionView(const Rect& frame = {});
    ~CollectionView() override;

    CollectionViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CollectionViewDataSource* source) { dataSource_ = source; }
    CollectionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CollectionViewDelegate* delegate) { delegate_ = delegate; }

    const CollectionViewFlowLayout& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(const CollectionViewFlowLayout& layout);

    void registerClass(std::function<CollectionViewItem*()> factory, const QString& identifier);
    // A reused item, or a new one from the factory registered under the identifier.
    CollectionViewItem* makeItemWithIdentifier(const QString& identifier, const IndexPath& path);

    std::vector<Color> backgroundColors() const { return backgrounds_; }
    void setBackgroundColors(const std::vector<Color>& colors);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }
    bool allowsEmptySelection() const { return allowsEmpty_; }
    void setAllowsEmptySelection(bool allows) { allowsEmpty_ = allows; }

    void reloadData();
    int numberOfSections() const { return int(counts_.size()); }
    int numberOfItemsInSection(int section) const;

    // Frame of an item in this view's (flipped) coordinates.
    Rect frameForItemAtIndexPath(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
    CollectionViewItem* itemAtIndexPath(const IndexPath& path) const;
    std::vector<CollectionViewItem*> visibleItems() const;
    std::optional<IndexPath> indexPathForItem(const CollectionViewItem* item) const;
    void scrollToItemsAtIndexPaths(const std::set<IndexPath>& paths, unsigned scrollPosition);

    std::set<IndexPath> selectionIndexPaths() const { return selected_; }
    void selectItemsAtIndexPaths(const std::set<IndexPath>& paths, unsigned scrollPosition = 0);
    void deselectItemsAtIndexPaths(const std::set<IndexPath>& paths);
    void deselectAll();

    Size contentSize() const { return content_; }
    int itemViewCount() const;

    bool isFlipped() const override { return true; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void layout() override;
    void viewDidMoveToSuperview() override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    void computeLayout();
    void tile();
    void updateVisibleItems();
    Rect visibleRect() const;
    void recycle(CollectionViewItem* item);

    CollectionViewDataSource* dataSource_ = nullptr;
    CollectionViewDelegate* delegate_ = nullptr;
    CollectionViewFlowLayout layout_;
    std::unordered_map<QString, std::function<CollectionViewItem*()>> factories_;
    std::unordered_map<QString, std::vector<QPointer<CollectionViewItem>>> pool_;
    std::vector<int> counts_;
    std::map<IndexPath, Rect> frames_;
    std::map<IndexPath, QPointer<CollectionViewItem>> shown_;
    std::set<IndexPath> selected_;
    std::vector<Color> backgrounds_{Color::white()};
    Size content_;
    bool selectable_ = false;
    bool allowsMultiple_ = false;
    bool allowsEmpty_ = true;
    bool updating_ = false;
    bool tiling_ = false;
    QMetaObject::Connection clipConnection_;
};

}  // namespace ui
