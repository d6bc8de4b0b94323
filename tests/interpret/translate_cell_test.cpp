#include "interpret/translate_cell.h"

#include "store/defaults_fixture.h"
#include "api/vt_global_option_manager.h"
#include "common/color_from_hex.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"

#include <functional>
#include <memory>

namespace {

VtTranslationHistoryDetailsModel sentence(const QString& source, const QString& result) {
    VtTranslationHistoryDetailsModel model;
    model.sourceText = source;
    model.resultText = result;
    return model;
}

// One cell shown as the only row of a table with automatic row heights, as
// every page shows them.
class OneRowTable : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit OneRowTable(std::function<TranslateCellBase*()> make) : make_(std::move(make)) {
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 300, 400}, ui::StyleMask::borderless);
        auto* scroll = new ui::ScrollView(ui::Rect{0, 0, 300, 400});
        table = new ui::TableView;
        table->addTableColumn(new ui::TableColumn(QStringLiteral("examColumn0")));
        table->setUsesAutomaticRowHeights(true);
        table->setIntercellSpacing({0, 0});
        table->setDataSource(this);
        table->setDelegate(this);
        scroll->setDocumentView(table);
        window->setContentView(scroll);
    }
    int numberOfRowsInTableView(ui::TableView*) override { return 1; }
    ui::View* tableViewViewForTableColumn(ui::TableView*, ui::TableColumn*, int) override {
        cell = make_();
        cell->setModel(model);
        return cell;
    }
    void show(const VtTranslationHistoryDetailsModel& row) {
        model = row;
        table->reloadData();
        table->layoutSubtreeIfNeeded();
        cell->layoutSubtreeIfNeeded();
    }

    std::unique_ptr<ui::Window> window;
    ui::TableView* table = nullptr;
    TranslateCellBase* cell = nullptr;
    VtTranslationHistoryDetailsModel model;

private:
    std::function<TranslateCellBase*()> make_;
};

class TranslateCellTest : public DefaultsFixture {
protected:
    void TearDown() override {
        // Back to the defaults for the next test (no user is signed in, so
        // nothing is stored).
        auto& options = VtGlobalOptionManager::shared();
        options.setFontSize(12);
        options.setIsShowBilingual(2);
        options.setOriginalTextColor(QStringLiteral("#DEDEDE"));
        options.setTranslationTextColor(QStringLiteral("#DEDEDE"));
        DefaultsFixture::TearDown();
    }
};

} // namespace

TEST_F(TranslateCellTest, EachCellAnswersToItsClassNameWithItsLabelsAndColour) {
    struct Case {
        std::function<TranslateCellBase*()> make;
        QString identifier;
        bool hasTarget;
        std::optional<ui::Color> colour;
    };
    const std::vector<Case> cases = {
        {[] { return new TranslateCell; }, "TranslateCell", true, ui::Color::white()},
        {[] { return new TranslateEjCell; }, "TranslateEjCell", true, colorFromHex(0x333333)},
        {[] { return new TranslateSbCell; }, "TranslateSbCell", false, ui::Color::black()},
        {[] { return new HistoryTranslateCell; }, "HistoryTranslateCell", true, ui::Color::white()},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TranslateCellBase> cell(c.make());
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(cell->identifier(), c.identifier);
        EXPECT_FALSE(cell->model());
        ASSERT_NE(cell->sourceLab(), nullptr);
        EXPECT_EQ(cell->targetLab() != nullptr, c.hasTarget);
        EXPECT_EQ(cell->sourceLab()->textColor(), c.colour);
        EXPECT_EQ(cell->sourceLab()->maximumNumberOfLines(), 0);
        EXPECT_FALSE(cell->sourceLab()->isEditable());
        EXPECT_DOUBLE_EQ(cell->sourceLab()->font().pointSize(), 14);
    }
}

TEST_F(TranslateCellTest, TranslateCellShowsTheLinesTheBilingualOptionChooses) {
    struct Case {
        int bilingual;
        bool sourceShown;
        bool targetShown;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, true}, Case{3, true, true}}) {
        SCOPED_TRACE(c.bilingual);
        VtGlobalOptionManager::shared().setIsShowBilingual(c.bilingual);
        TranslateCell cell;
        cell.setModel(sentence("你好", "Hello"));
        EXPECT_EQ(cell.sourceLab()->stringValue(), "你好");
        EXPECT_EQ(cell.targetLab()->stringValue(), "Hello");
        EXPECT_EQ(!cell.sourceLab()->isHidden(), c.sourceShown);
        EXPECT_EQ(!cell.targetLab()->isHidden(), c.targetShown);
    }
}

TEST_F(TranslateCellTest, TranslateCellTakesFontAndColoursFromTheOptionsWhenTheModelIsSet) {
    auto& options = VtGlobalOptionManager::shared();
    options.setFontSize(20);
    options.setOriginalTextColor(QStringLiteral("#FF0000"));
    options.setTranslationTextColor(QStringLiteral("0x00ff00"));
    TranslateCell cell;
    cell.setModel(sentence("a", "b"));
    EXPECT_DOUBLE_EQ(cell.sourceLab()->font().pointSize(), 20);
    EXPECT_DOUBLE_EQ(cell.targetLab()->font().pointSize(), 20);
    EXPECT_EQ(cell.sourceLab()->textColor(), colorFromHex(0xFF0000));
    EXPECT_EQ(cell.targetLab()->textColor(), colorFromHex(0x00FF00));

    // A colour that is not hexadecimal clears that label's colour only; the
    // cell does not follow later changes until its model is set again.
    options.setOriginalTextColor(QStringLiteral("red"));
    EXPECT_EQ(cell.sourceLab()->textColor(), colorFromHex(0xFF0000));
    cell.setModel(sentence("a", "b"));
    EXPECT_EQ(cell.sourceLab()->textColor(), std::nullopt);
    EXPECT_EQ(cell.targetLab()->textColor(), colorFromHex(0x00FF00));
}

TEST_F(TranslateCellTest, OtherCellsKeepTheirOwnStyleWhateverTheOptions) {
    auto& options = VtGlobalOptionManager::shared();
    options.setFontSize(24);
    options.setIsShowBilingual(0);
    options.setOriginalTextColor(QStringLiteral("#FF0000"));

    HistoryTranslateCell history;
    history.setModel(sentence("源", "译"));
    for (ui::TextField* label : {history.sourceLab(), history.targetLab()}) {
        EXPECT_FALSE(label->isHidden());
        EXPECT_DOUBLE_EQ(label->font().pointSize(), 14);
        EXPECT_EQ(label->textColor(), colorFromHex(0x333333));
    }
    EXPECT_EQ(history.targetLab()->stringValue(), "译");

    TranslateEjCell ej;
    ej.sourceLab()->setFont(ui::Font::systemFont(20));
    ej.setModel(sentence("源", "译"));
    EXPECT_EQ(ej.sourceLab()->stringValue(), "源");
    EXPECT_EQ(ej.targetLab()->stringValue(), "译");
    EXPECT_DOUBLE_EQ(ej.sourceLab()->font().pointSize(), 20) << "the page sets the fonts";

    TranslateSbCell sb;
    sb.setModel(sentence("源", "译"));
    EXPECT_EQ(sb.model()->sourceText, "源");
    EXPECT_EQ(sb.sourceLab()->stringValue(), "") << "the page fills the label itself";
}

TEST_F(TranslateCellTest, RowHeightFollowsTheWrappedTextAndTheMargins) {
    OneRowTable table([] { return new TranslateCell; });
    table.show(sentence("短", ""));
    const double oneLine = table.table->rectOfRow(0).size.height;
    ui::TextField* source = table.cell->sourceLab();
    ui::TextField* target = table.cell->targetLab();
    // An empty translation keeps the 5-point gap and the 15-point margin
    // (cell coordinates have their origin at the lower left).
    EXPECT_NEAR(target->frame().origin.y, 15, 0.5);
    EXPECT_NEAR(source->frame().origin.y - (target->frame().origin.y + target->frame().size.height), 5, 0.5);
    EXPECT_NEAR(source->frame().origin.y + source->frame().size.height, table.cell->frame().size.height, 0.5);
    EXPECT_NEAR(oneLine, source->frame().size.height + 5 + target->frame().size.height + 15, 0.5);

    const QString longText = QString(QStringLiteral("很长的一句话，")).repeated(30);
    table.show(sentence(longText, "x"));
    const double wrapped = table.table->rectOfRow(0).size.height;
    EXPECT_GT(wrapped, oneLine + 20) << "the source wraps to the cell's width";

    // Hiding the source (translation only) keeps its height reserved.
    VtGlobalOptionManager::shared().setIsShowBilingual(0);
    table.show(sentence(longText, "x"));
    EXPECT_TRUE(table.cell->sourceLab()->isHidden());
    EXPECT_DOUBLE_EQ(table.table->rectOfRow(0).size.height, wrapped);
    EXPECT_GT(table.cell->targetLab()->frame().size.height, 10) << "the translation keeps its place";
    EXPECT_GT(table.cell->targetLab()->frame().size.width, 100);

    OneRowTable single([] { return new TranslateSbCell; });
    single.show(sentence("", ""));
    single.cell->sourceLab()->setStringValue(QStringLiteral("识别"));
    single.table->noteHeightOfRowsWithIndexesChanged({0});
    single.table->layoutSubtreeIfNeeded();
    ui::TextField* only = single.cell->sourceLab();
    EXPECT_NEAR(single.table->rectOfRow(0).size.height, only->frame().size.height + 10, 1.0);
}
