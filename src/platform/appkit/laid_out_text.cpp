#include "platform/appkit/laid_out_text.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <atomic>

namespace ui {

namespace {

std::atomic<long long> builtCount{0};
std::atomic<long long> layoutCount{0};

// Heights kept per text: a label is measured at the width it is offered and
// at its own, and drawn at its own.
constexpr size_t keptHeights = 4;

// Height of the first `lines` lines of a laid-out document (all when 0).
double heightOfLines(QTextDocument& doc, int lines) {
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const double full = layout->documentSize().height();
    if (lines <= 0) return full;
    int counted = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextLayout* blockLayout = block.layout();
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            if (++counted == lines) return origin.y() + line.y() + line.height();
        }
    }
    return full;
}

}  // namespace

LaidOutText::LaidOutText(const AttributedString& text, const Font& font, const Color& color,
                         TextAlignment alignment, bool wraps)
    : doc_(text.document(font, color, alignment, wraps ? 0 : -1)), wraps_(wraps) {
    // Not laid out until asked: the document's layout is made on first use.
    doc_->setTextWidth(-1);
    ++builtCount;
}

LaidOutText::~LaidOutText() = default;

long long LaidOutText::documentsBuilt() { return builtCount; }
long long LaidOutText::layoutsMade() { return layoutCount; }

QTextDocument& LaidOutText::at(double width) {
    if (width < 0) width = -1;
    if (!laidOut_ || width != width_) {
        if (width != width_) doc_->setTextWidth(width);
        width_ = width;
        laidOut_ = true;
        ++layoutCount;
    }
    return *doc_;
}

double LaidOutText::naturalWidth() {
    // Text that does not wrap has the same natural width at any text width.
    if (!natural_) natural_ = (wraps_ ? at(-1) : at(laidOut_ ? width_ : -1)).idealWidth();
    return *natural_;
}

double LaidOutText::height(double width, int lines) {
    if (width < 0) width = -1;
    for (const Height& h : heights_)
        if (h.width == width && h.lines == lines) return h.value;
    // Unwrapped lines are the same at any text width.
    const double layoutWidth = !wraps_ && laidOut_ ? width_ : width;
    const double value = heightOfLines(at(layoutWidth), lines);
    if (heights_.size() == keptHeights) heights_.erase(heights_.begin());
    heights_.push_back({width, lines, value});
    return value;
}

}  // namespace ui
