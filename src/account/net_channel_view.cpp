#include "account/net_channel_view.h"

#include "api/server_line_list.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button_view.h"
#include "shell/exclusive_selection_group.h"

#include <QPointer>

NetChannelView::NetChannelView(const ui::Rect& frame) : ui::View(frame), m_lineList(new ServerLineList(this)) {
    connect(m_lineList, &ServerLineList::linesChanged, this, [this] {
        rebuildButtons(hostArrList());
        layoutButtons();
    });
    loadLines();
}

NetChannelView::~NetChannelView() = default;

const std::vector<ServerLine>& NetChannelView::hostArrList() const { return m_lineList->hostArrList(); }

void NetChannelView::loadLines() {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::clear());
    m_lineList->loadLines();
}

void NetChannelView::measureLatency() { m_lineList->measureLatency(); }

void NetChannelView::selectLine(int index) { m_lineList->selectLine(index); }

void NetChannelView::rebuildButtons(const std::vector<ServerLine>& lines) {
    deviceSelectionGroup = ExclusiveSelectionGroup::make(m_lineList->selectedIndex());
    for (CustomButtonView* card : deviceButtons) {
        card->removeFromSuperview();
        card->deleteLater();
    }
    deviceButtons.clear();

    for (const ServerLine& line : lines) {
        auto* card = new CustomButtonView;
        card->title = line.name().value_or(QString());
        card->titleLabel()->setStringValue(card->title);
        card->image = ui::Image::named(QStringLiteral("ai_select"));
        card->imageView()->setImage(card->image);
        card->subTitle = line.speed;
        card->subLabel()->setStringValue(card->subTitle);
        card->subTitleColor = line.color.value_or(ui::Color::black());
        card->subLabel()->setTextColor(card->subTitleColor);
        deviceButtons.push_back(card);
    }
    deviceSelectionGroup->configure(deviceButtons);
    QPointer<NetChannelView> self(this);
    deviceSelectionGroup->seletIndexTapAction = [self](int index) {
        if (self)
            self->selectLine(index);
    };
    for (CustomButtonView* card : deviceButtons)
        addSubview(card);
}

void NetChannelView::layoutButtons() {
    // Three cards to a row with 16 points between them, as high as the row:
    // tied to this view's size rather than to its frame of the moment, which
    // is not final yet when the list arrives before the page is laid out.
    CustomButtonView* previous = nullptr;
    for (CustomButtonView* card : deviceButtons) {
        ui::snp(card).makeConstraints([&](ui::ConstraintMaker& make) {
            make.width().equalTo(this).multipliedBy(1.0 / 3).offset(-32.0 / 3);
            make.height().equalTo(this);
            if (!previous) {
                make.top().equalTo(this);
                make.left().equalTo(this);
            } else {
                make.left().equalTo(ui::snp(previous).right()).offset(16);
                make.centerY().equalTo(ui::snp(previous).centerY());
            }
        });
        previous = card;
    }
}
