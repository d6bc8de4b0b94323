#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/graphics_context.h"

class QTextDocument;

namespace ui {

// The attributes a range of text may carry; unset ones fall back to the
// defaults of whatever shows the string (a text field's font and colour).
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    std::optional<double> kern;
    std::optional<TextAlignment> alignment;
    std::optional<double> lineSpacing;

    // Each attribute set in `other` replaces this one's.
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes& other) const;
};

// The Qt horizontal alignment of a text alignment (natural is left to right).
Qt::Alignment qtAlignment(TextAlignment alignment);

// A string with attributes on ranges of it (UTF-16 indexes, as QString).
class AttributedString {
public:
    struct Run {
        int location;
        int length;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text, const TextAttributes& attributes = {});

    const QString& string() const { return text_; }
    int length() const { return int(text_.size()); }
    bool isEmpty() const { return text_.isEmpty(); }

    // Adds the attributes over the range (clamped to the string).
    void addAttributes(const TextAttributes& attributes, int location, int length);
    // Replaces all attributes of the range.
    void setAttributes(const TextAttributes& attributes, int location, int length);
    void append(const AttributedString& other);
    void append(const QString& text, const TextAttributes& attributes = {});

    // Maximal runs of equal attributes, covering the string in order.
    const std::vector<Run>& runs() const { return runs_; }
    TextAttributes attributesAt(int index) const;

    // A document laid out with the given defaults: width < 0 lays each
    // paragraph out on one line.
    std::unique_ptr<QTextDocument> document(const Font& font, const Color& color, TextAlignment alignment,
                                            double width) const;
    // The size the text takes: wrapped to size.width when that is > 0.
    Size boundingSize(const Font& font, double width) const;

    bool operator==(const AttributedString& other) const;

private:
    void splitAt(int index);
    void coalesce();
    // Changes the attributes of the runs covering the range (clamped).
    void forRunsIn(int location, int count, const std::function<void(TextAttributes&)>& change);

    QString text_;
    std::vector<Run> runs_;
};

}  // namespace ui
