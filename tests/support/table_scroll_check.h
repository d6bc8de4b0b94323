#pragma once

// Scrolls a table of many rows from its top to its end in steps, as a user
// does, and notes what cell reuse promises: the cells in sight show their
// own rows, and the table keeps working with the few cells it made for the
// first screens instead of making (and destroying) a cell for every row
// that scrolls into sight.

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/appkit/clip_view.h"
#include "platform/appkit/table_view.h"

struct TableScroll {
    int mostInSight = 0;    // the most cells in sight at one step
    int mostAlive = 0;      // the most cells the table held (cellCount) at one step
    int distinctCells = 0;  // cells the table showed on the way
    int destroyedCells = 0; // of those, destroyed on the way
    int steps = 0;
    QStringList wrongRows;  // "row: shown / expected" where a cell showed another text
};

inline TableScroll scrollThroughTable(ui::TableView* table, const std::function<QString(int row)>& expected,
                                      const std::function<QString(ui::View* cell)>& shown, double step = 120) {
    TableScroll scroll;
    auto* clip = qobject_cast<ui::ClipView*>(table->superview());
    if (!clip) {
        scroll.wrongRows << QStringLiteral("the table is not in a scroll view");
        return scroll;
    }
    std::vector<QPointer<ui::View>> seen;
    for (double y = 0;; y += step) {
        clip->scrollToPoint(ui::Point(0, y));
        // What the event loop would do between two wheel steps.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++scroll.steps;
        const auto [first, count] = table->rowsInRect(table->visibleRect());
        scroll.mostInSight = std::max(scroll.mostInSight, count);
        scroll.mostAlive = std::max(scroll.mostAlive, table->cellCount());
        for (int row = first; row < first + count; ++row) {
            ui::View* cell = table->viewAtColumn(0, row, false);
            const QString text = cell ? shown(cell) : QStringLiteral("<no cell>");
            if (text != expected(row))
                scroll.wrongRows << QStringLiteral("%1: %2 / %3").arg(row).arg(text, expected(row));
            if (cell && std::none_of(seen.begin(), seen.end(), [cell](const QPointer<ui::View>& s) { return s == cell; }))
                seen.emplace_back(cell);
        }
        const double end = table->frame().size.height - clip->bounds().size.height;
        if (clip->bounds().origin.y >= end - 0.5 || y > table->frame().size.height)
            break;
    }
    scroll.distinctCells = int(seen.size());
    scroll.destroyedCells = int(std::count_if(seen.begin(), seen.end(), [](const QPointer<ui::View>& s) { return !s; }));
    return scroll;
}
