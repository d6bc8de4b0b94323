#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "platform/appkit/bezier_path.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/view.h"

using ui::Color;
using ui::Rect;
using ui::View;

namespace {

// Draws a filled lower half, a text and a stroked arc, in its own coordinates.
class Canvas : public View {
public:
    using View::View;
    QString text = "Hi";
    void draw(ui::GraphicsContext& context, const Rect&) override {
        const Rect b = bounds();
        context.fillRect(Rect(0, 0, b.size.width, 10), Color::blue());  // y up: the bottom strip
        ui::TextStyle style;
        style.font = ui::Font::systemFont(20, ui::FontWeight::bold);
        style.color = Color::black();
        context.drawText(text, Rect(10, b.size.height - 40, 80, 30), style);
        ui::BezierPath arc;
        arc.appendArc({b.size.width - 20, 20}, 10, 0, 180);  // upper half circle, anticlockwise
        arc.setLineWidth(3);
        context.setStrokeColor(Color::green());
        context.stroke(arc);
    }
};

// Grabs the view to a PNG file and reads the file back.
QImage grabThroughPng(View& view) {
    QTemporaryDir dir;
    const QString path = dir.filePath("grab.png");
    EXPECT_TRUE(view.grab().save(path));
    QImage image(path);
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool nearColor(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(Drawing, LayerLookAndCustomDrawingReachThePixels) {
    View root(Rect(0, 0, 240, 160));
    root.setWantsLayer(true);
    root.layer()->setBackgroundColor(Color::white());

    auto* card = new Canvas(Rect(20, 20, 200, 120));
    card->setWantsLayer(true);
    card->layer()->setBackgroundColor(Color::rgb(1, 0, 0));
    card->layer()->setCornerRadius(20);
    card->layer()->setBorderWidth(4);
    card->layer()->setBorderColor(Color::rgb(1, 1, 0));
    card->layer()->setMasksToBounds(true);  // the blue strip must not paint the rounded corners
    root.addSubview(card);

    const QImage image = grabThroughPng(root);
    ASSERT_EQ(image.size(), QSize(240, 160));
    // The card's frame (20, 20) from the lower left is Qt's (20, 20) from the top in a 160-high root.
    const int left = 20, top = 20, right = 219, bottom = 139;
    // Corner radius: the outermost corner pixel keeps the root's white.
    EXPECT_TRUE(nearColor(image.pixelColor(left, top), Qt::white));
    EXPECT_TRUE(nearColor(image.pixelColor(right, bottom), Qt::white));
    // Border: yellow just inside the straight edges.
    EXPECT_TRUE(nearColor(image.pixelColor(left + 1, top + 60), QColor(255, 255, 0)));
    EXPECT_TRUE(nearColor(image.pixelColor(left + 100, top + 1), QColor(255, 255, 0)));
    // Background: red inside.
    EXPECT_TRUE(nearColor(image.pixelColor(left + 100, top + 60), QColor(255, 0, 0)));
    // Custom drawing in y-up coordinates: the blue strip is at the bottom of the card.
    EXPECT_TRUE(nearColor(image.pixelColor(left + 100, bottom - 5), QColor(0, 0, 255)));
    EXPECT_TRUE(nearColor(image.pixelColor(left + 100, top + 15), QColor(255, 0, 0)));
    // Text: dark pixels in the text box near the top.
    int ink = 0;
    for (int y = top + 10; y < top + 40; ++y)
        for (int x = left + 10; x < left + 90; ++x)
            if (image.pixelColor(x, y).value() < 80) ++ink;
    EXPECT_GT(ink, 20);
    // The arc: green above its centre line, nothing green below it.
    const int cx = right - 20 + 1, cy = bottom - 20 + 1;
    EXPECT_TRUE(nearColor(image.pixelColor(cx, cy - 10), QColor(0, 255, 0), 60));
    EXPECT_FALSE(nearColor(image.pixelColor(cx, cy + 10), QColor(0, 255, 0), 60));
}

TEST(Drawing, FlippedViewDrawsFromTheTop) {
    View root(Rect(0, 0, 50, 50));
    root.setWantsLayer(true);
    root.layer()->setBackgroundColor(Color::white());
    auto* flipped = new Canvas(Rect(0, 0, 50, 50));
    flipped->setFlipped(true);
    flipped->text.clear();
    root.addSubview(flipped);
    const QImage image = grabThroughPng(root);
    EXPECT_TRUE(nearColor(image.pixelColor(25, 5), QColor(0, 0, 255)));
    EXPECT_TRUE(nearColor(image.pixelColor(25, 45), Qt::white));
}

TEST(Drawing, HiddenAndTransparentViews) {
    View root(Rect(0, 0, 40, 40));
    root.setWantsLayer(true);
    root.layer()->setBackgroundColor(Color::white());
    auto* hidden = new View(Rect(0, 0, 20, 40));
    hidden->setWantsLayer(true);
    hidden->layer()->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    auto* half = new View(Rect(20, 0, 20, 40));
    half->setWantsLayer(true);
    half->layer()->setBackgroundColor(Color::black());
    half->setAlphaValue(0.5);
    root.addSubview(hidden);
    root.addSubview(half);
    const QImage image = grabThroughPng(root);
    EXPECT_TRUE(nearColor(image.pixelColor(10, 20), Qt::white));
    EXPECT_TRUE(nearColor(image.pixelColor(30, 20), QColor(128, 128, 128), 12));
}

TEST(Drawing, TextStaysUprightInBothAxisDirections) {
    // A "T" has its wide bar at the top: the first inked row is wider than the last.
    for (bool flipped : {false, true}) {
        QImage bits(60, 60, QImage::Format_ARGB32_Premultiplied);
        bits.fill(Qt::transparent);
        {
            QPainter painter(&bits);
            ui::GraphicsContext context(&painter, 60, flipped);
            ui::TextStyle style;
            style.font = ui::Font::systemFont(40, ui::FontWeight::bold);
            context.drawText("T", Rect(5, 5, 50, 50), style);
        }
        std::vector<int> widths;
        for (int y = 0; y < bits.height(); ++y) {
            int w = 0;
            for (int x = 0; x < bits.width(); ++x) w += bits.pixelColor(x, y).alpha() > 128;
            if (w > 0) widths.push_back(w);
        }
        ASSERT_GT(widths.size(), 5u) << flipped;
        EXPECT_GT(widths.front(), 2 * widths.back()) << flipped;
    }
}

TEST(Drawing, SublayersArePlacedByPositionAnchorAndTransform) {
    View root(Rect(0, 0, 100, 100));
    root.setWantsLayer(true);
    root.layer()->setBackgroundColor(Color::white());
    // A 20 x 10 bar whose anchor sits below it: turned a quarter, it stands to the left of the centre.
    auto bar = ui::Layer::make();
    bar->setBounds(Rect(0, 0, 20, 10));
    bar->setAnchorPoint({0.5, -1.5});  // 15 points below the bar's bottom edge
    bar->setPosition({50, 50});
    bar->setBackgroundColor(Color::red());
    root.layer()->addSublayer(bar);
    QImage image = grabThroughPng(root);
    // Unturned: the bar spans x 40...60, y 65...75 (y up) = Qt rows 25...35.
    EXPECT_TRUE(nearColor(image.pixelColor(50, 30), QColor(255, 0, 0)));
    EXPECT_TRUE(nearColor(image.pixelColor(50, 50), Qt::white));
    bar->setTransform(QTransform().rotate(90));  // anticlockwise in y-up space
    image = grabThroughPng(root);
    // Now it lies left of the centre: x 25...35, y 40...60.
    EXPECT_TRUE(nearColor(image.pixelColor(30, 50), QColor(255, 0, 0)));
    EXPECT_TRUE(nearColor(image.pixelColor(50, 30), Qt::white));
    // Hidden and transparent layers draw nothing.
    bar->setHidden(true);
    EXPECT_TRUE(nearColor(grabThroughPng(root).pixelColor(30, 50), Qt::white));
    bar->setHidden(false);
    bar->removeFromSuperlayer();
    EXPECT_TRUE(root.layer()->sublayers().empty());
    EXPECT_TRUE(nearColor(grabThroughPng(root).pixelColor(30, 50), Qt::white));
}

TEST(Drawing, OpacityActionFadesUnlessActionsAreDisabled) {
    auto layer = ui::Layer::make();
    layer->setOpacityActionDuration(0.05);
    ui::LayerTransaction::begin();
    ui::LayerTransaction::setDisableActions(true);
    layer->setOpacity(0);
    ui::LayerTransaction::commit();
    EXPECT_EQ(layer->presentationOpacity(), 0);
    layer->setOpacity(1);
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_LT(layer->presentationOpacity(), 1);  // fading in
    EXPECT_TRUE(QTest::qWaitFor([&] { return layer->presentationOpacity() == 1; }, 1000));
}

TEST(Drawing, SnapshotIsAPictureOfTheViewAndItsSubviews) {
    View root(Rect(0, 0, 30, 20));
    auto* child = new View(Rect(0, 0, 10, 20));  // the left third
    child->setWantsLayer(true);
    child->layer()->setBackgroundColor(Color::green());
    root.addSubview(child);
    const ui::Image image = root.snapshot(2.0);
    EXPECT_EQ(image.size(), ui::Size(30, 20));
    ASSERT_EQ(image.bitmap().size(), QSize(60, 40));
    EXPECT_TRUE(nearColor(image.bitmap().pixelColor(5, 20), QColor(0, 255, 0)));
    EXPECT_EQ(image.bitmap().pixelColor(50, 20).alpha(), 0);
    EXPECT_TRUE(image.pngRepresentation().has_value());
}
