/*
 * Keeps styled text as a plain string and a list of runs, and lays it out through a QTextDocument.
 * The runs follow the text in order, without gaps or overlaps, and neighbours with equal
 * attributes are joined. Attribute changes go through forRunsIn, which splits runs at the ends of
 * the range, edits those inside and joins again; append shifts the new runs behind the old ones
 * and joins too. document() builds the Qt form from the runs, and boundingSize measures it.
 */
#include "platform/appkit/attributed_string.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace ui {

// Only fields set in `other` are taken over. An underline set to false counts as set, so it turns
// off an underline that is on here.
void TextAttributes::merge(const TextAttributes& other) {
    if (other.font) font = other.font;
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.backgroundColor) backgroundColor = other.backgroundColor;
    if (other.underline) underline = other.underline;
    if (other.strikethrough) strikethrough = other.strikethrough;
    if (other.kern) kern = other.kern;
    if (other.alignment) alignment = other.alignment;
    if (other.lineSpacing) lineSpacing = other.lineSpacing;
}

bool TextAttributes::operator==(const TextAttributes& o) const {
    return font == o.font && foregroundColor == o.foregroundColor && backgroundColor == o.backgroundColor &&
           underline == o.underline && strikethrough == o.strikethrough && kern == o.kern &&
           alignment == o.alignment && lineSpacing == o.lineSpacing;
}

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes) : text_(text) {
    // Empty text gets no run, so its attributes are not kept for text appended later.
    if (!text_.isEmpty()) runs_.push_back({0, length(), attributes});
}

void AttributedString::splitAt(int index) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        // Both comparisons are strict, since an index on a run's edge needs no split. A run at 0
        // of length 10 split at 4 becomes 0 with length 4 and 4 with length 6.
        if (index > run.location && index < run.location + run.length) {
            Run tail{index, run.location + run.length - index, run.attributes};
            run.length = index - run.location;
            runs_.insert(runs_.begin() + long(i) + 1, tail);
            // The insert may move the vector's storage and leave `run` dangling, so the loop must
            // end here. No other run can contain the index.
            return;
        }
    }
}

void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (const Run& run : runs_) {
        if (run.length <= 0) continue;
        // Adding the lengths is enough because the runs adjoin; the joined run keeps the first
        // one's location.
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(run);
    }
    runs_.swap(merged);
}

void AttributedString::forRunsIn(int location, int count, const std::function<void(TextAttributes&)>& change) {
    // The range is cut to the text. With length 10, location 8 and count 5 give 8 to 10, and
    // location -2 and count 5 give 0 to 3. A negative count counts as 0 and changes nothing.
    const int start = std::clamp(location, 0, length());
    const int end = std::clamp(location + std::max(0, count), start, length());
    if (start == end) return;
    // After both splits no run crosses an end of the range, so the containment test below finds
    // exactly the runs inside it.
    splitAt(start);
    splitAt(end);
    for (Run& run : runs_)
        if (run.location >= start && run.location + run.length <= end) change(run.attributes);
    coalesce();
}

void AttributedString::addAttributes(const TextAttributes& attributes, int location, int count) {
    forRunsIn(location, count, [&](TextAttributes& a) { a.merge(attributes); });
}

void AttributedString::setAttributes(const TextAttributes& attributes, int location, int count) {
    // Replaces everything: a field unset in `attributes` becomes unset in the range, where
    // addAttributes would leave it alone.
    forRunsIn(location, count, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::append(const AttributedString& other) {
    // Read before the text grows, since it is the distance the new runs move.
    const int offset = length();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.location += offset;
        runs_.push_back(run);
    }
    coalesce();
}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    append(AttributedString(text, attributes));
}

TextAttributes AttributedString::attributesAt(int index) const {
    for (const Run& run : runs_)
        if (index >= run.location && index < run.location + run.length) return run.attributes;
    // An index outside the text, its length included, gives attributes with nothing set.
    return {};
}

Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::right: return Qt::AlignRight;
    case TextAlignment::justified: return Qt::AlignJustify;
    case TextAlignment::left:
    case TextAlignment::natural: break;
    }
    return Qt::AlignLeft;
}

std::unique_ptr<QTextDocument> AttributedString::document(const Font& font, const Color& color,
                                                          TextAlignment alignment, double width) const {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font.toQt());
    QTextOption option(qtAlignment(alignment));
    // Only a negative width turns wrapping off here; zero is taken as a real width.
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    QTextCursor cursor(doc.get());
    for (const Run& run : runs_) {
        QTextCharFormat format;
        // The font goes first because setFont also writes underline, strike-out and letter
        // spacing, and would undo the settings below.
        format.setFont(run.attributes.font ? run.attributes.font->toQt() : font.toQt());
        format.setForeground((run.attributes.foregroundColor ? *run.attributes.foregroundColor : color).toQt());
        if (run.attributes.backgroundColor) format.setBackground(run.attributes.backgroundColor->toQt());
        if (run.attributes.underline.value_or(false)) format.setFontUnderline(true);
        if (run.attributes.strikethrough.value_or(false)) format.setFontStrikeOut(true);
        if (run.attributes.kern) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(*run.attributes.kern);
        }
        cursor.insertText(text_.mid(run.location, run.length), format);
    }
    // Paragraph-level attributes: the first run that sets them wins.
    for (const Run& run : runs_) {
        // Both values come from this one run and apply to the whole document; the loop stops after
        // it.
        if (!run.attributes.alignment && !run.attributes.lineSpacing) continue;
        QTextCursor all(doc.get());
        all.select(QTextCursor::Document);
        QTextBlockFormat block;
        if (run.attributes.alignment) block.setAlignment(qtAlignment(*run.attributes.alignment));
        if (run.attributes.lineSpacing) block.setLineHeight(*run.attributes.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(block);
        break;
    }
    doc->setTextWidth(width < 0 ? -1 : width);
    return doc;
}

Size AttributedString::boundingSize(const Font& font, double width) const {
    if (text_.isEmpty()) return {};
    // Zero also means unlimited here, so it is passed on as -1.
    const auto doc = document(font, Color::black(), TextAlignment::left, width > 0 ? width : -1);
    const QSizeF size = doc->documentLayout()->documentSize();
    // With a limit, the width is what the lines need, capped at the limit: a limit of 200 and an
    // ideal width of 120 give 120, an ideal width of 230 gives 200.
    return {width > 0 ? std::min(width, doc->idealWidth()) : size.width(), size.height()};
}

bool AttributedString::operator==(const AttributedString& other) const {
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].location != other.runs_[i].location || runs_[i].length != other.runs_[i].length ||
            !(runs_[i].attributes == other.runs_[i].attributes))
            return false;
    return true;
}

}  // namespace ui
