#include <QApplication>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"

namespace {

using ui::ConstraintMaker;
using ui::snp;

// A cell with one label pinned inside it, reusable under "row".
class RowCell : public ui::TableCellView {
public:
    RowCell() {
        setIdentifier(QStringLiteral("row"));
        label = ui::TextField::labelWithString(QString());
        addSubview(label);
        setTextField(label);
        snp(label).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(2); });
    }
    ui::TextField* label;
};

struct Source : ui::TableViewDataSource, ui::TableViewDelegate {
    int rows = 10000;
    int made = 0;
    int asked = 0;
    std::function<double(int)> height;
    std::function<QString(int)> text; // the row's text; "第<row>行" without
    std::vector<int> selectionChanges;
    int numberOfRowsInTableView(ui::TableView*) override { return rows; }
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) override {
        ++asked;
        auto* cell = static_cast<RowCell*>(table->makeViewWithIdentifier(QStringLiteral("row"), nullptr));
        if (!cell) {
            cell = new RowCell();
            ++made;
        }
        cell->label->setStringValue(text ? text(row) : QStringLiteral("第%1行").arg(row));
        return cell;
    }
    double tableViewHeightOfRow(ui::TableView*, int row) override { return height ? height(row) : -1; }
    void tableViewSelectionDidChange(ui::TableView* table) override { selectionChanges.push_back(table->selectedRow()); }
};

struct TableFixture : ::testing::Test {
    std::unique_ptr<ui::ScrollView> scroll = std::make_unique<ui::ScrollView>(ui::Rect(0, 0, 200, 300));
    ui::TableView* table = new ui::TableView();
    Source source;

    void SetUp() override {
        table->addTableColumn(new ui::TableColumn(QStringLiteral("main")));
        table->setRowHeight(24);
        table->setIntercellSpacing(ui::Size(0, 0));
        table->setDataSource(&source);
        table->setDelegate(&source);
        scroll->setHasVerticalScroller(true);
        scroll->setDocumentView(table);
        table->reloadData();
        flush();
    }

    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QString textOfRow(int row) {
        auto* cell = static_cast<RowCell*>(table->viewAtColumn(0, row, false));
        return cell ? cell->label->stringValue() : QString();
    }
};

using ControlsTableView = TableFixture;

TEST_F(ControlsTableView, TenThousandRowsScrollWithBoundedReusedCells) {
    EXPECT_EQ(table->numberOfRows(), 10000);
    EXPECT_DOUBLE_EQ(table->frame().size.height, 240000);
    EXPECT_DOUBLE_EQ(table->frame().size.width, 200);
    const int visibleRows = 300 / 24 + 2;
    EXPECT_LE(table->visibleCellCount(), visibleRows);
    EXPECT_EQ(textOfRow(0), QStringLiteral("第0行"));

    for (double y = 0; y < 240000; y += 1733) {
        scroll->contentView()->scrollToPoint(ui::Point(0, y));
        flush();
        EXPECT_LE(table->cellCount(), 2 * visibleRows);
    }
    table->scrollRowToVisible(9999);
    flush();
    EXPECT_EQ(textOfRow(9999), QStringLiteral("第9999行"));
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 240000 - 300);
    EXPECT_LE(source.made, 2 * visibleRows);  // everything after the first screen was reused
    EXPECT_GT(source.asked, 1000);
    EXPECT_LE(table->cellCount(), 2 * visibleRows);

    // Scrolling up to a row shows it at the top.
    table->scrollRowToVisible(5000);
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 5000 * 24);
    EXPECT_EQ(textOfRow(5000), QStringLiteral("第5000行"));
    // The cell's label is laid out by its constraints inside the row.
    auto* cell = static_cast<RowCell*>(table->viewAtColumn(0, 5000, false));
    ASSERT_NE(cell, nullptr);
    cell->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(cell->label->frame().size.width, 196);
    EXPECT_DOUBLE_EQ(cell->label->frame().size.height, 20);
}

TEST_F(ControlsTableView, PerRowHeightsReloadsAndNotedChanges) {
    source.rows = 50;
    source.height = [](int row) { return row % 2 ? 40.0 : 20.0; };
    table->reloadData();
    EXPECT_DOUBLE_EQ(table->rectOfRow(3).origin.y, 20 + 40 + 20);
    EXPECT_DOUBLE_EQ(table->rectOfRow(3).size.height, 40);
    EXPECT_EQ(table->rowAtPoint(ui::Point(5, 81)), 3);
    EXPECT_EQ(table->rowAtPoint(ui::Point(5, 79)), 2);
    EXPECT_EQ(table->rowAtPoint(ui::Point(5, 50 * 30)), -1);

    source.height = [](int row) { return row == 0 ? 100.0 : (row % 2 ? 40.0 : 20.0); };
    table->noteHeightOfRowsWithIndexesChanged({0});
    EXPECT_DOUBLE_EQ(table->rectOfRow(1).origin.y, 100);
    EXPECT_DOUBLE_EQ(table->frame().size.height, 100 + 25 * 40 + 24 * 20);

    const int askedBefore = source.asked;
    auto* before = table->viewAtColumn(0, 1, false);
    table->reloadDataForRowIndexes({1});
    EXPECT_EQ(source.asked, askedBefore + 1);
    EXPECT_NE(table->viewAtColumn(0, 1, false), nullptr);
    EXPECT_EQ(table->rowForView(static_cast<RowCell*>(table->viewAtColumn(0, 1, false))->label), 1);
    (void)before;

    // Fewer rows: the cells of rows that went are given back.
    source.rows = 2;
    table->reloadData();
    flush();
    EXPECT_EQ(table->visibleCellCount(), 2);
    source.rows = 0;
    table->reloadData();
    EXPECT_EQ(table->visibleCellCount(), 0);
    EXPECT_DOUBLE_EQ(table->frame().size.height, 300);  // fills the clip view
}

// Rows the data source dropped leave the table without a reload: the rows
// after them move up with their heights, the cells in sight show their new
// rows (no new cell made), and the selection follows its row or, when its
// row went, ends with a word to the delegate.
TEST_F(ControlsTableView, RemovedRowsLeaveTheOthersInPlace) {
    std::vector<int> data;
    for (int i = 0; i < 100; ++i) data.push_back(i);
    source.rows = 100;
    source.height = [&](int row) { return 20.0 + (data[size_t(row)] % 3) * 10; };
    source.text = [&](int row) { return QStringLiteral("值%1").arg(data[size_t(row)]); };
    table->reloadData();
    table->scrollRowToVisible(60);
    flush();
    table->selectRowIndexes({60}, false);
    source.selectionChanges.clear();
    const int made = source.made;
    const double top = table->rectOfRow(70).minY();

    data.erase(data.begin() + 52);
    data.erase(data.begin() + 10);
    source.rows = 98;
    table->removeRowsAtIndexes({10, 52, 500});
    flush();
    EXPECT_EQ(table->numberOfRows(), 98);
    EXPECT_EQ(table->selectedRow(), 58) << "the selection follows its row";
    EXPECT_TRUE(source.selectionChanges.empty());
    EXPECT_DOUBLE_EQ(table->rectOfRow(68).minY(), top - (20 + 10 * 1) - (20 + 10 * 1)) << "rows 10 and 52 were 30 high";
    const auto [first, count] = table->rowsInRect(table->visibleRect());
    ASSERT_GT(count, 3);
    for (int row = first; row < first + count; ++row)
        EXPECT_EQ(textOfRow(row), QStringLiteral("值%1").arg(data[size_t(row)])) << row;
    EXPECT_EQ(source.made, made) << "the cells in sight were handed out again";

    data.erase(data.begin() + 58);
    source.rows = 97;
    table->removeRowsAtIndexes({58});
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_EQ(source.selectionChanges, std::vector<int>{-1});
}

TEST_F(ControlsTableView, SelectionAndScrollNotifications) {
    int scrolled = 0;
    QObject owner;
    ui::NotificationCenter::defaultCenter().addObserver(&owner, QString::fromLatin1(ui::ClipView::boundsDidChangeNotification),
                                                        scroll->contentView(),
                                                        [&](const ui::Notification&) { ++scrolled; });
    scroll->contentView()->scrollToPoint(ui::Point(0, 48));
    EXPECT_EQ(scrolled, 1);
    scroll->contentView()->scrollToPoint(ui::Point(0, -100));  // clamped to the top
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 0);
    EXPECT_EQ(scrolled, 2);

    table->selectRowIndexes({3}, false);
    EXPECT_EQ(table->selectedRow(), 3);
    table->selectRowIndexes({3, 4}, true);  // single selection keeps one
    EXPECT_EQ(table->selectedRowIndexes().size(), 1u);
    table->deselectAll();
    EXPECT_EQ(table->selectedRow(), -1);
    EXPECT_EQ(source.selectionChanges, (std::vector<int>{3, 4, -1}));
    // Already at the top, a wheel notch up is not the scroll view's: it goes
    // on to the superview.
    scroll->contentView()->scrollToPoint(ui::Point(0, 0));
    QWheelEvent up(QPointF(5, 5), scroll->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll.get(), &up);
    EXPECT_FALSE(up.isAccepted());
    // Vertical scroller reflects the position.
    scroll->contentView()->scrollToPoint(ui::Point(0, 240));
    EXPECT_EQ(scroll->verticalScroller()->value(), 240);
    // Scrolling by a point of the table, as to its end, stops at the last screen.
    ui::ClipView::scrollPoint(table, ui::Point(0, table->frame().size.height));
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 240000 - 300);
    EXPECT_TRUE(ui::ClipView::scrollRectToVisible(table, table->rectOfRow(2)));
    EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 48);
    EXPECT_FALSE(ui::ClipView::scrollRectToVisible(table, table->rectOfRow(3)));
}

// A mouse wheel's notch scrolls the lines the desktop sets (3 unless it says
// otherwise) of the scroll view's line step, as the desktop's other programs
// do; a touchpad's pixels scroll as many points. The event goes the road a
// user's does from the scroll view down (Qt hands the user's wheel events
// from the cells up to the scroll view; events sent by a test are not passed
// up, so these go to the scroll view).
TEST_F(ControlsTableView, WheelScrollsTheDesktopsLinesOfALineStep) {
    struct Case {
        const char* what;
        QPoint angle;  // eighths of a degree, 120 a notch
        QPoint pixels;
        int desktopLines;
        double lineStep;  // 0: the scroll view's own
        double expected;  // points down
    };
    const double ownStep = scroll->lineScroll();
    EXPECT_EQ(ownStep, 20);  // Qt's scroll areas' line
    const Case cases[] = {
        {"a notch, three lines", {0, -120}, {}, 3, 0, 3 * ownStep},
        {"a notch, the desktop's five lines", {0, -120}, {}, 5, 0, 5 * ownStep},
        {"a notch, one line of a row's height", {0, -120}, {}, 1, 24, 24},
        {"half a notch of a fine wheel", {0, -60}, {}, 3, 0, 1.5 * ownStep},
        {"two notches at once", {0, -240}, {}, 3, 0, 6 * ownStep},
        {"a notch up", {0, 120}, {}, 3, 0, -3 * ownStep},
        {"a touchpad's pixels", {0, -120}, {0, -37}, 3, 0, 37},
        {"a touchpad's pixels up", {0, 120}, {0, 11}, 5, 0, -11},
    };
    const int desktopLines = QApplication::wheelScrollLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setWheelScrollLines(c.desktopLines);
        scroll->setLineScroll(c.lineStep > 0 ? c.lineStep : ownStep);
        EXPECT_EQ(scroll->verticalScroller()->singleStep(), int(scroll->lineScroll()));
        const double start = 600;
        scroll->contentView()->scrollToPoint(ui::Point(0, start));
        QWheelEvent wheel(QPointF(5, 5), scroll->mapToGlobal(QPointF(5, 5)), c.pixels, c.angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll.get(), &wheel);
        EXPECT_TRUE(wheel.isAccepted());
        EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, start + c.expected);
        EXPECT_EQ(scroll->verticalScroller()->value(), int(std::lround(start + c.expected)));
    }
    QApplication::setWheelScrollLines(desktopLines);
    scroll->setLineScroll(ownStep);
}

}  // namespace

namespace {

// Rows sized by their cells' constraints: a wrapping label 15 points from the
// top and bottom of its cell.
struct WrappingRows : ui::TableViewDataSource, ui::TableViewDelegate {
    QStringList texts;
    int numberOfRowsInTableView(ui::TableView*) override { return int(texts.size()); }
    ui::View* tableViewViewForTableColumn(ui::TableView*, ui::TableColumn*, int row) override {
        auto* cell = new ui::View();
        ui::TextField* label = ui::TextField::wrappingLabelWithString(texts[row]);
        label->setFont(ui::Font::systemFont(14));
        cell->addSubview(label);
        ui::snp(label).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().equalToSuperview();
            make.top().equalToSuperview().offset(15);
            make.bottom().equalToSuperview().offset(-15);
            make.width().equalTo(170);
        });
        return cell;
    }
};

TEST(ControlsTableViewAutomaticHeights, LongTextMakesItsRowTaller) {
    ui::ScrollView scroll(ui::Rect(0, 0, 600, 400));
    auto* table = new ui::TableView();
    table->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));
    table->setUsesAutomaticRowHeights(true);
    table->setIntercellSpacing(ui::Size(0, 0));
    WrappingRows rows;
    rows.texts = {QStringLiteral("短"),
                  QStringLiteral("这是一个很长的会话标题，它在一百七十点宽的列里一定会换成好几行来显示")};
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    scroll.setDocumentView(table);
    table->reloadData();
    const double line = std::ceil(QFontMetricsF(ui::Font::systemFont(14).toQt()).height());
    EXPECT_NEAR(table->rectOfRow(0).size.height, line + 30, 1.0);
    EXPECT_GE(table->rectOfRow(1).size.height, 3 * line + 30 - 1);
    EXPECT_DOUBLE_EQ(table->rectOfRow(1).origin.y, table->rectOfRow(0).size.height);
}

}  // namespace
