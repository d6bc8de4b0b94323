#include "history/views/saved_rows_listing.h"

#include <QPointer>

#include "common/color_from_hex.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"

SavedRowsListing::SavedRowsListing(ui::View* parent, ui::View* table) {
    waitingLab_ = ui::TextField::labelWithString(waitingMessage());
    waitingLab_->setFont(ui::Font::systemFont(14));
    waitingLab_->setTextColor(colorFromHex(0x999999, 1.0));
    waitingLab_->setBackgroundColor(ui::Color::clear());
    waitingLab_->setHidden(true);
    parent->addSubview(waitingLab_);
    ui::snp(waitingLab_).makeConstraints([table](ui::ConstraintMaker& make) {
        make.centerX().equalTo(ui::snp(table).centerX());
        make.centerY().equalTo(ui::snp(table).centerY());
    });
}

QString SavedRowsListing::waitingMessage() { return QStringLiteral("正在加载…"); }

void SavedRowsListing::setLoading(bool loading) {
    loading_ = loading;
    waitingLab_->setHidden(!loading);
}

void SavedRowsListing::ask(QObject* owner, std::function<void(std::vector<SavedSessionRow>)> show,
                           std::function<void(std::function<void()>)> first) {
    const uint64_t listing = ++listing_;
    setLoading(true);
    // `owner` holds this listing: while it is alive, so is `this`.
    QPointer<QObject> alive(owner);
    auto read = [this, alive, listing, show = std::move(show)] {
        if (!alive || listing_ != listing) return;
        SavedSessionList::loadRowsLater(alive, [this, listing, show](std::vector<SavedSessionRow> rows) {
            if (listing_ != listing) return;
            show(std::move(rows));
            setLoading(false);
        });
    };
    if (first)
        first(std::move(read));
    else
        read();
}

void SavedRowsListing::drop() {
    ++listing_;
    setLoading(false);
}
