#include "platform/appkit/clip_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A flipped document that grows itself, as a table does when rows come in.
class GrowingDocument : public ui::View {
public:
    bool isFlipped() const override { return true; }
};

} // namespace

// A document resized while its clip view is scrolled keeps its frame in the
// clip's coordinates: scrolling moves the clip, never the document.
TEST(ViewGeometryScrollTest, ADocumentResizedWhileScrolledStaysAtItsOrigin) {
    ui::Window window(ui::Rect{0, 0, 200, 200}, ui::StyleMask::borderless);
    auto* scroll = new ui::ScrollView(ui::Rect{0, 0, 200, 127.5});
    window.contentView()->addSubview(scroll);
    window.orderFront();
    auto* document = new GrowingDocument;
    document->setFrame({0, 0, 200, 300});
    scroll->setDocumentView(document);
    scroll->contentView()->scrollToPoint({0, 172.5});
    ASSERT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 172.5);
    // Qt resizes the widget (as a layout or a rounding would).
    document->QWidget::resize(200, 351);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(document->frame().origin.y, 0);
    EXPECT_DOUBLE_EQ(document->frame().size.height, 351);
}
