#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "history/saved_session_list.h"

class QObject;
namespace ui {
class TextField;
class View;
}  // namespace ui

// The saved list's rows asked for a history page. They are read on the
// preferences store's thread (a long list, or a store being made again from
// a damaged file, takes seconds there), so the page never waits for them:
// until they come it says it is loading ("正在加载…", centred over its
// table), and a listing asked later, or one dropped (the page closed),
// drops what an earlier one brings.
class SavedRowsListing {
public:
    // The waiting message goes in `parent`, centred over `table`.
    SavedRowsListing(ui::View* parent, ui::View* table);

    // Asks for the signed-in user's rows; `show` has them on the main
    // thread's event loop, unless a later listing was asked, drop() was
    // called, or `owner` (which holds this listing) is gone by then. The
    // waiting message shows until then.
    // `first`, when given, runs before the rows are read (the recordings a
    // crash left are taken in): it calls what it is given once it ended,
    // and the rows are read after what it asked of the store. The waiting
    // message shows from the ask.
    void ask(QObject* owner, std::function<void(std::vector<SavedSessionRow>)> show,
             std::function<void(std::function<void()>)> first = {});
    // What a listing under way brings is dropped, and the message hides.
    void drop();

    bool isLoading() const { return loading_; }
    ui::TextField* waitingLab() const { return waitingLab_; }
    static QString waitingMessage();

private:
    void setLoading(bool loading);

    ui::TextField* waitingLab_;
    uint64_t listing_ = 0;  // the listing under way or shown
    bool loading_ = false;
};
