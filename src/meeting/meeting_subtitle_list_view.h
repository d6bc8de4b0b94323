#pragma once

#include "api/meeting_settings_model.h"
#include "meeting/meeting_view_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"

#include <QHash>

// The subtitle rows of one meeting party in a borderless scrolling table, in
// the party's font size, colours and display mode. It follows new rows while
// the user is at (or within 20 points of) the bottom and otherwise keeps the
// position and offers a button back to the bottom.
class MeetingSubtitleListView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit MeetingSubtitleListView(const MeetingPartySettings& partySettings);
    ~MeetingSubtitleListView() override;

    const std::vector<MeetingSubtitleItem>& items() const { return items_; }
    const MeetingPartySettings& partySettings() const { return partySettings_; }
    ui::TableView* tableView() const { return tableView_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::ImageView* scrollToBottomBtn() const { return scrollToBottomBtn_; }

    void update(const std::vector<MeetingSubtitleItem>& items, const MeetingPartySettings& partySettings);
    void scrollToBottom();
    bool isNearBottom() const;

    void layout() override;
    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    double tableViewHeightOfRow(ui::TableView* table, int row) override;

    // The height of a row of this item in these settings for a table of this width.
    static double rowHeight(const MeetingSubtitleItem& item, const MeetingPartySettings& settings, double tableWidth);

private:
    void scrollViewDidScroll();
    double measuredHeight(const QString& text, int fontSize, double width);

    std::vector<MeetingSubtitleItem> items_;
    MeetingPartySettings partySettings_;
    ui::TableView* tableView_;
    ui::ScrollView* scrollView_;
    ui::ImageView* scrollToBottomBtn_;
    // Text heights already measured, by font size, width and text: a reload
    // asks every row's height again, and most rows have not changed.
    QHash<QString, double> heights_;
    double measuredWidth_ = -1;
    ui::Size lastClipSize_;
    bool followsBottom_ = true;
};
