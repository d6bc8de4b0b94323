#include "meeting/meeting_subtitle_list_view.h"

#include "common/bounding_height.h"
#include "common/color_from_hex.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/text_field.h"

#include <algorithm>
#include <set>

namespace {

ui::TextField* wrappingLabel() {
    auto* label = ui::TextField::wrappingLabelWithString(QString());
    label->setEditable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setMaximumNumberOfLines(0);
    return label;
}

// One subtitle row: the recognised text above its translation. Its two
// labels are placed by frame in layout(): a long meeting shows many rows, and
// frames keep each update clear of the constraint solver.
class MeetingSubtitleCell : public ui::TableCellView {
public:
    static inline const QString identifier = QStringLiteral("MeetingSubtitleCell");

    explicit MeetingSubtitleCell(const MeetingPartySettings& settings) : partySettings(settings) {
        // Kept by the table when its row scrolls out, and handed out again.
        setIdentifier(identifier);
        setFlipped(true);
        sourceLab = wrappingLabel();
        targetLab = wrappingLabel();
        addSubview(sourceLab);
        addSubview(targetLab);
    }

    // Everything the row shows is set here, so a cell handed out again for
    // another row or in other settings keeps nothing of its last one.
    void configure(const MeetingSubtitleItem& item, const MeetingPartySettings& settings) {
        partySettings = settings;
        // Server and recogniser texts are shown as plain text.
        sourceLab->setStringValue(item.sourceText);
        targetLab->setStringValue(item.resultText);
        const ui::Font font = ui::Font::systemFont(partySettings.fontSize);
        sourceLab->setFont(font);
        targetLab->setFont(font);
        // A colour text that does not parse leaves the label's own colour,
        // as on a new cell.
        sourceLab->setTextColor(colorFromHexString(partySettings.originalTextColor, 1));
        targetLab->setTextColor(colorFromHexString(partySettings.translationTextColor, 1));
        sourceLab->setHidden(partySettings.displayMode == MeetingSubtitleDisplayMode::translationOnly);
        targetLab->setHidden(partySettings.displayMode == MeetingSubtitleDisplayMode::sourceOnly ||
                             item.resultText.isEmpty());
        setNeedsLayout();
    }

    // The source label on the cell's top, left and right edges at its text's
    // height; the translation 4 below it, to 10 above the cell's bottom. The
    // row height counts no source text while it is hidden, so the translation
    // then starts at the top instead of under an empty band.
    void layout() override {
        ui::TableCellView::layout();
        const ui::Size size = bounds().size;
        const double sourceHeight = std::min(sourceLab->textHeight(size.width), size.height);
        sourceLab->setFrame(ui::Rect(0, 0, size.width, sourceHeight));
        const double top = sourceLab->isHidden() ? 0 : sourceHeight + 4;
        targetLab->setFrame(ui::Rect(0, top, size.width, std::max(0.0, size.height - 10 - top)));
    }

    MeetingPartySettings partySettings;
    ui::TextField* sourceLab;
    ui::TextField* targetLab;
};

} // namespace

MeetingSubtitleListView::MeetingSubtitleListView(const MeetingPartySettings& partySettings)
    : ui::View(ui::Rect()), partySettings_(partySettings) {
    tableView_ = new ui::TableView;
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    tableView_->setAllowsColumnReordering(false);
    tableView_->setAllowsColumnResizing(false);
    tableView_->setUsesAutomaticRowHeights(false);
    tableView_->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::none);
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setStyle(ui::TableViewStyle::plain);
    tableView_->setIntercellSpacing(ui::Size(0, 8));
    tableView_->addTableColumn(new ui::TableColumn(QStringLiteral("meetingColumn")));

    scrollView_ = new ui::ScrollView;
    scrollView_->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    scrollView_->setHasVerticalScroller(false);
    scrollView_->setHasHorizontalScroller(false);
    scrollView_->setHorizontalScrollElasticity(ui::ScrollElasticity::none);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    scrollView_->setDocumentView(tableView_);
    scrollView_->contentView()->setPostsBoundsChangedNotifications(true);
    ui::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromUtf8(ui::ClipView::boundsDidChangeNotification), scrollView_->contentView(),
        [this](const ui::Notification&) { scrollViewDidScroll(); });

    scrollToBottomBtn_ = new ui::ImageView;
    scrollToBottomBtn_->setImage(ui::Image::named(QStringLiteral("translate_scroll_down")));
    scrollToBottomBtn_->setWantsLayer(true);
    scrollToBottomBtn_->setToolTip(QStringLiteral("回到底部"));
    scrollToBottomBtn_->setHidden(true);
    scrollToBottomBtn_->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { scrollToBottom(); }));

    addSubview(scrollView_);
    addSubview(scrollToBottomBtn_);
    ui::snp(scrollView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::snp(scrollToBottomBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().bottom().equalToSuperview().offset(-12);
        make.width().height().equalTo(30);
    });
}

MeetingSubtitleListView::~MeetingSubtitleListView() {
    ui::NotificationCenter::defaultCenter().removeObserver(this);
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
}

bool MeetingSubtitleListView::isNearBottom() const {
    const double H = tableView_->bounds().size.height;
    const ui::Rect clip = scrollView_->contentView()->bounds();
    const double V = clip.size.height;
    const double Y = clip.origin.y;
    return H <= V || H - (Y + V) <= 20;
}

void MeetingSubtitleListView::update(const std::vector<MeetingSubtitleItem>& items,
                                     const MeetingPartySettings& partySettings) {
    ui::ClipView* clip = scrollView_->contentView();
    const ui::Point origin = clip->bounds().origin;
    const bool follow = isNearBottom();
    // A live meeting changes only its last row or adds one: those rows are
    // made again and the rest stay, which keeps a long meeting's updates
    // cheap. Anything else (new settings, a reset) reloads every row.
    const size_t oldCount = items_.size();
    const bool sameLook = partySettings == partySettings_;
    bool incremental = sameLook && oldCount > 0 && (items.size() == oldCount || items.size() == oldCount + 1);
    for (size_t i = 0; incremental && i + 1 < oldCount; ++i)
        incremental = items[i] == items_[i];
    if (!sameLook)
        heights_.clear();
    items_ = items;
    partySettings_ = partySettings;
    if (incremental) {
        std::set<int> changed;
        for (size_t row = oldCount - 1; row < items_.size(); ++row)
            changed.insert(static_cast<int>(row));
        if (items_.size() != oldCount)
            tableView_->noteNumberOfRowsChanged();
        tableView_->noteHeightOfRowsWithIndexesChanged(changed);
        tableView_->reloadDataForRowIndexes(changed);
    } else {
        tableView_->reloadData();
    }
    tableView_->layoutSubtreeIfNeeded();
    followsBottom_ = follow;
    if (follow) {
        scrollToBottom();
        return;
    }
    const double H = tableView_->bounds().size.height;
    const double V = clip->bounds().size.height;
    clip->scrollToPoint(ui::Point(origin.x, std::min(origin.y, std::max(H - V, 0.0))));
    scrollView_->reflectScrolledClipView(clip);
    scrollToBottomBtn_->setHidden(isNearBottom());
}

void MeetingSubtitleListView::scrollToBottom() {
    if (items_.empty()) {
        scrollToBottomBtn_->setHidden(true);
        return;
    }
    tableView_->scrollRowToVisible(static_cast<int>(items_.size()) - 1);
    tableView_->layoutSubtreeIfNeeded();
    ui::ClipView* clip = scrollView_->contentView();
    const double H = tableView_->bounds().size.height;
    const double V = clip->bounds().size.height;
    clip->scrollToPoint(ui::Point(0, std::max(H - V, 0.0)));
    scrollView_->reflectScrolledClipView(clip);
    scrollToBottomBtn_->setHidden(isNearBottom());
    followsBottom_ = true;
}

void MeetingSubtitleListView::scrollViewDidScroll() {
    scrollToBottomBtn_->setHidden(isNearBottom());
    // A scroll by the user (not a resize, which moves the clip view too)
    // decides whether the list keeps to the bottom when it is resized.
    if (scrollView_->contentView()->bounds().size == lastClipSize_)
        followsBottom_ = isNearBottom();
}

void MeetingSubtitleListView::layout() {
    ui::View::layout();
    const ui::Size clipSize = scrollView_->contentView()->bounds().size;
    const double W = clipSize.width;
    if (W > 0) {
        ui::Rect frame = tableView_->frame();
        frame.size.width = W;
        tableView_->setFrame(frame);
        if (auto columns = tableView_->tableColumns(); !columns.empty())
            columns.front()->setWidth(W);
    }
    if (clipSize == lastClipSize_)
        return;
    lastClipSize_ = clipSize;
    if (W <= 0 || items_.empty())
        return;
    // Rows are measured for the table's width: a new width (the window
    // resized, the layout switched) measures them again; a list that kept to
    // the bottom stays there.
    if (W != measuredWidth_) {
        measuredWidth_ = W;
        tableView_->reloadData();
    }
    if (followsBottom_)
        scrollToBottom();
    else
        scrollToBottomBtn_->setHidden(isNearBottom());
}

int MeetingSubtitleListView::numberOfRowsInTableView(ui::TableView*) { return static_cast<int>(items_.size()); }

ui::View* MeetingSubtitleListView::tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn*, int row) {
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return nullptr;
    auto* cell = dynamic_cast<MeetingSubtitleCell*>(table->makeViewWithIdentifier(MeetingSubtitleCell::identifier, this));
    if (!cell)
        cell = new MeetingSubtitleCell(partySettings_);
    cell->configure(items_[static_cast<size_t>(row)], partySettings_);
    return cell;
}

double MeetingSubtitleListView::measuredHeight(const QString& text, int fontSize, double width) {
    const QString key = QString::number(fontSize) + u'|' + QString::number(width) + u'|' + text;
    auto it = heights_.constFind(key);
    if (it != heights_.constEnd())
        return *it;
    const double height = boundingHeight(text, ui::Font::systemFont(fontSize), width);
    if (heights_.size() > 20000)
        heights_.clear();
    heights_.insert(key, height);
    return height;
}

double MeetingSubtitleListView::rowHeight(const MeetingSubtitleItem& item, const MeetingPartySettings& settings,
                                          double tableWidth) {
    const double w = std::max(tableWidth - 20, 200.0);
    const ui::Font font = ui::Font::systemFont(settings.fontSize);
    double t = 10;
    if (settings.displayMode != MeetingSubtitleDisplayMode::translationOnly) {
        t = boundingHeight(item.sourceText, font, w) + 10;
        if (settings.displayMode == MeetingSubtitleDisplayMode::sourceOnly)
            return std::max(34.0, t + 12);
    }
    if (!item.resultText.isEmpty())
        t += boundingHeight(item.resultText, font, w) + 4;
    return std::max(34.0, t + 12);
}

double MeetingSubtitleListView::tableViewHeightOfRow(ui::TableView* table, int row) {
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return 44;
    const MeetingSubtitleItem& item = items_[static_cast<size_t>(row)];
    const double w = std::max(table->bounds().size.width - 20, 200.0);
    const int size = partySettings_.fontSize;
    double t = 10;
    if (partySettings_.displayMode != MeetingSubtitleDisplayMode::translationOnly) {
        t = measuredHeight(item.sourceText, size, w) + 10;
        if (partySettings_.displayMode == MeetingSubtitleDisplayMode::sourceOnly)
            return std::max(34.0, t + 12);
    }
    if (!item.resultText.isEmpty())
        t += measuredHeight(item.resultText, size, w) + 4;
    return std::max(34.0, t + 12);
}
