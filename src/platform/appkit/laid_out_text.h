#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/attributed_string.h"

class QTextDocument;

namespace ui {

// An attributed string laid out as a label shows it: one text document,
// built once for the text with its font, colour and alignment, laid out
// again only when asked for another width, and what measuring found in it
// (the width of the text on one line, heights at the widths asked) kept. A
// label measured and drawn over and over, as a list being scrolled does,
// builds its text once and lays it out once per width.
class LaidOutText {
public:
    // A text that wraps breaks its lines at the width it is laid out at;
    // one that does not keeps each paragraph on one line whatever the width.
    LaidOutText(const AttributedString& text, const Font& font, const Color& color, TextAlignment alignment,
                bool wraps);
    ~LaidOutText();
    LaidOutText(const LaidOutText&) = delete;
    LaidOutText& operator=(const LaidOutText&) = delete;

    // The width the text takes with each paragraph on one line.
    double naturalWidth();
    // The height of the first `lines` lines (all when 0): with each paragraph
    // on one line when width < 0, else wrapped at the width.
    double height(double width, int lines);
    // The document laid out at the text width (< 0: its natural width).
    QTextDocument& at(double width);

    // Documents built and layouts made by all laid-out texts so far: what a
    // check that text is not laid out again counts.
    static long long documentsBuilt();
    static long long layoutsMade();

private:
    std::unique_ptr<QTextDocument> doc_;
    bool wraps_;
    bool laidOut_ = false;
    double width_ = -1;
    std::optional<double> natural_;
    struct Height {
        double width;
        int lines;
        double value;
    };
    std::vector<Height> heights_;  // the last few asked, newest last
};

}  // namespace ui
