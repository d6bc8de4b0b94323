#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// Lines of text drawn black on white in WenQuanYi Micro Hei, one under the
// other; where each line was drawn, in pixels with a top-left origin.
struct RenderedText {
    QImage image;
    std::vector<QRect> boxes;
};

inline RenderedText renderLines(const QStringList& lines, QSize size, int pixelSize = 30, int left = 40,
                                int top = 30, int spacing = 16) {
    RenderedText out;
    out.image = QImage(size, QImage::Format_RGB32);
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int y = top;
    for (const QString& line : lines) {
        const QRect box(left, y, metrics.horizontalAdvance(line), metrics.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, line);
        out.boxes.push_back(box);
        y += metrics.height() + spacing;
    }
    return out;
}
