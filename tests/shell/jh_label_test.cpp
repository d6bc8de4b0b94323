/*
 * Checks how a label measures, draws and archives its text. Most tests set properties and read
 * intrinsicContentSize(), which keeps its last measurement, so a new line count or preferred width
 * counts only after invalidateIntrinsicContentSize(). Expected heights are worked out from Qt's
 * metrics for the label's font instead of fixed numbers, so they do not depend on which font is
 * installed. Drawing is checked through the pixels of a grabbed image, and archiving through a
 * QVariantMap that is written and read back.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include "shell/jh_label.h"

namespace {

// Has to be wider than 200 on a single line in the default font; the one-line test and the
// wrapping test both rest on that.
const QString kLongText = QStringLiteral(
    "A sentence long enough to need several lines when the label may be no wider than two hundred points.");

TEST(JHLabelTest, WithoutTextHasNoSizeAndDrawsOnlyItsBackground) {
    JHLabel label(ui::Rect(0, 0, 40, 20));
    EXPECT_EQ(label.intrinsicContentSize(), ui::Size(0, 0));
    label.setBackgroundColor(ui::Color::red());
    const QImage image = label.grab().toImage();
    // Two points near opposite corners of the 40 by 20 label show that the background covers the
    // whole area and that no text lies over it.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(35, 15), QColor(Qt::red));
}

TEST(JHLabelTest, TextAndAttributedTextReplaceEachOther) {
    JHLabel label;
    label.setAttributedText(ui::AttributedString("styled"));
    label.setText(QStringLiteral("plain"));
    // Setting one form of the text empties the other, so readers can tell from the two optionals
    // which form is in use.
    EXPECT_FALSE(label.attributedText());
    EXPECT_EQ(label.text(), QStringLiteral("plain"));
    label.setAttributedText(ui::AttributedString("styled"));
    EXPECT_FALSE(label.text());
    EXPECT_EQ(label.attributedText()->string(), "styled");
}

TEST(JHLabelTest, OneLineIgnoresThePreferredWidth) {
    JHLabel label;
    label.setText(kLongText);
    label.setPreferredMaxLayoutWidth(200);
    label.invalidateIntrinsicContentSize();
    const QFontMetricsF metrics(label.font().toQt());
    const ui::Size size = label.intrinsicContentSize();
    EXPECT_GT(size.width, 200);
    // Sizes are rounded up to whole points, so a line spacing of 14.2 would give a height of 15
    // and no line is cut off.
    EXPECT_EQ(size.height, std::ceil(metrics.lineSpacing()));
    EXPECT_EQ(label.baselineOffsetFromBottom(), std::ceil(metrics.descent()));
}

TEST(JHLabelTest, UnlimitedLinesWrapWithinThePreferredWidth) {
    const QFontMetricsF metrics(JHLabel::defaultFont().toQt());
    // Runs once with plain and once with attributed text, since both have to respect the width
    // limit; the trace tells which one failed.
    for (bool attributed : {false, true}) {
        SCOPED_TRACE(attributed);
        JHLabel label;
        if (attributed)
            label.setAttributedText(ui::AttributedString(kLongText));
        else
            label.setText(kLongText);
        // Zero stands for no limit on the number of lines, not for an empty label.
        label.setNumberOfLines(0);
        label.setPreferredMaxLayoutWidth(200);
        label.invalidateIntrinsicContentSize();
        const ui::Size size = label.intrinsicContentSize();
        EXPECT_LE(size.width, 200);
        // Two lines of height prove that the text was wrapped; a single line cut off at 200 would
        // pass the width check alone.
        EXPECT_GE(size.height, 2 * metrics.height());
    }
}

TEST(JHLabelTest, MeasuredSizeIsCachedUntilInvalidated) {
    JHLabel label;
    label.setText(kLongText);
    // This first read fills the cache. Without it the setters below would have no earlier
    // measurement to leave in place.
    const ui::Size oneLine = label.intrinsicContentSize();
    label.setNumberOfLines(0);
    label.setPreferredMaxLayoutWidth(200);
    EXPECT_EQ(label.intrinsicContentSize(), oneLine);  // these setters only store
    label.invalidateIntrinsicContentSize();
    EXPECT_NE(label.intrinsicContentSize(), oneLine);
}

TEST(JHLabelTest, NoneRestoresDefaultsAndOpacityFollowsTheBackground) {
    JHLabel label;
    label.setFont(ui::Font::systemFont(20));
    // A size other than 12 was set first, so the check shows a real return to the default and not
    // an untouched value.
    label.setFont(std::nullopt);
    EXPECT_EQ(label.font(), ui::Font::systemFont(12));
    label.setBackgroundColor(ui::Color::red());
    EXPECT_TRUE(label.isOpaque());
    label.setBackgroundColor(std::nullopt);
    EXPECT_EQ(label.backgroundColor(), JHLabel::defaultBackgroundColor());
    label.setTextColor(std::nullopt);
    EXPECT_EQ(label.textColor(), ui::Color::black());
    // Opacity depends on the alpha of the background: red with full alpha is opaque, an alpha of
    // 0.5 is not.
    label.setBackgroundColor(ui::Color::rgb(1, 1, 1, 0.5));
    EXPECT_FALSE(label.isOpaque());
}

// The values set here differ from the defaults, so a property lost in the archive shows up: 0
// lines against 1, font size 15 against 12, truncation in the middle against the tail.
TEST(JHLabelTest, ArchiveRoundTrip) {
    JHLabel label;
    label.setText(QStringLiteral("归档"));
    label.setFont(ui::Font::systemFont(15));
    label.setTextColor(ui::Color::blue());
    label.setBackgroundColor(ui::Color::rgb(1, 0, 0, 0.5));
    label.setNumberOfLines(0);
    label.setTextAlignment(ui::TextAlignment::center);
    label.setLineBreakMode(ui::LineBreakMode::byTruncatingMiddle);
    label.setPreferredMaxLayoutWidth(120);
    label.setTagNew(7);

    QVariantMap archive;
    label.encodeWithCoder(archive);
    // The caller owns the label that initWithCoder() returns, hence the unique_ptr.
    std::unique_ptr<JHLabel> restored(JHLabel::initWithCoder(archive));
    EXPECT_EQ(restored->text(), label.text());
    EXPECT_EQ(restored->font(), label.font());
    EXPECT_EQ(restored->textColor(), label.textColor());
    EXPECT_EQ(restored->backgroundColor().toQt(), label.backgroundColor().toQt());
    EXPECT_EQ(restored->numberOfLines(), 0);
    EXPECT_EQ(restored->textAlignment(), ui::TextAlignment::center);
    EXPECT_EQ(restored->lineBreakMode(), ui::LineBreakMode::byTruncatingMiddle);
    EXPECT_EQ(restored->preferredMaxLayoutWidth(), 120);
    // The tag is not part of the archive: 7 was set above, and the restored label starts at 0
    // again.
    EXPECT_EQ(restored->tagNew(), 0);
    // Equal sizes show that the restored text, font, line count and width also work together, not
    // just one by one.
    EXPECT_EQ(restored->intrinsicContentSize(), label.intrinsicContentSize());

    // An attributed label keeps its text; an empty archive gives the defaults.
    JHLabel styled;
    ui::TextAttributes red;
    red.foregroundColor = ui::Color::red();
    styled.setAttributedText(ui::AttributedString("red", red));
    QVariantMap styledArchive;
    styled.encodeWithCoder(styledArchive);
    std::unique_ptr<JHLabel> styledBack(JHLabel::initWithCoder(styledArchive));
    // Has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(styledBack->attributedText());
    EXPECT_EQ(*styledBack->attributedText(), *styled.attributedText());

    std::unique_ptr<JHLabel> empty(JHLabel::initWithCoder({}));
    EXPECT_FALSE(empty->text());
    EXPECT_EQ(empty->numberOfLines(), 1);
    EXPECT_EQ(empty->lineBreakMode(), ui::LineBreakMode::byTruncatingTail);
    EXPECT_EQ(empty->font(), JHLabel::defaultFont());
}

TEST(JHLabelTest, DrawsItsText) {
    JHLabel label;
    label.setText(QStringLiteral("MMMM"));
    label.setFont(ui::Font::systemFont(20));
    label.setBackgroundColor(ui::Color::white());
    const ui::Size size = label.intrinsicContentSize();
    // The label was made without a frame, so it takes its measured size; otherwise there would be
    // no area to draw the text in.
    label.setFrame(ui::Rect(0, 0, size.width, size.height));
    const QImage image = label.grab().toImage();
    // Counts clearly dark pixels on the white background, with lightness running from 0 to 255. A
    // label that draws no text gives 0, and the low limit of 20 leaves room for differences in
    // fonts and smoothing.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 100)
                ++dark;
    EXPECT_GT(dark, 20);
}

}  // namespace
