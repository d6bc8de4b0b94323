/*
 * Shows a caption and the name of the chosen server line side by side. The constructor builds the
 * labels and their constraints, fills in the texts and then observes the channel notification,
 * which fills them in again. The name comes from Defaults each time, not from the notification, so
 * it has to be stored before the notification is posted.
 */
#include "api/current_channel_view.h"

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/server_line_list.h"
#include "common/color_from_hex.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/text_field.h"

namespace {

ui::TextField* makeLabel() {
    auto* label = new ui::TextField;
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(14));
    label->setTextColor(colorFromHex(0xAAAAAA, 1));
    label->setAlignment(ui::TextAlignment::right);
    return label;
}

} // namespace

CurrentChannelView::CurrentChannelView(const ui::Rect& frame) : ui::View(frame) {
    setupUI();
    ui::NotificationCenter::defaultCenter().addObserver(this, ServerLineList::VtChannelChangedNotification, nullptr,
                                                        [this](const ui::Notification&) { handleChannelChanged(); });
}

ui::TextField* CurrentChannelView::channelLabel() {
    // Made on first use, inside setupUI(). The QPointer turns null if the label is deleted
    // elsewhere, and the next call would then make a new one that is in no view and has no
    // constraints.
    if (!m_channelLabel)
        m_channelLabel = makeLabel();
    return m_channelLabel;
}

ui::TextField* CurrentChannelView::valueLabel() {
    if (!m_valueLabel)
        m_valueLabel = makeLabel();
    return m_valueLabel;
}

void CurrentChannelView::setupUI() {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::clear());
    addSubview(channelLabel());
    addSubview(valueLabel());
    ui::snp(channelLabel()).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(this).offset(5);
        make.left().equalTo(this).offset(5);
        // The caption ends 5 points before the name begins, and the name is pinned 10 points from
        // the right edge, so a longer name pushes the caption's right end leftwards.
        make.right().equalTo(ui::snp(valueLabel()).left()).offset(-5);
        make.height().equalTo(20);
    });
    ui::snp(valueLabel()).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(this).offset(5);
        make.right().equalTo(this).offset(-10);
        make.height().equalTo(20);
    });
    updateTexts();
}

void CurrentChannelView::updateTexts() {
    channelLabel()->setStringValue(QStringLiteral("当前线路:"));
    valueLabel()->setStringValue(
        Defaults::shared().get(DefaultsKeys::hostChannelSeletctName()).value_or(QStringLiteral("自动线路")));
}

void CurrentChannelView::handleChannelChanged() { updateTexts(); }
