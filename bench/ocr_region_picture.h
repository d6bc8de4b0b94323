/*
 * Supplies a fixed list of strings and paints it into an image, one string per row in list order,
 * so an entry's index is also its row from the top. Because the painting loops over that same
 * list, the text and the picture cannot drift apart.
 */
#pragma once

// The screen region both recognition benchmarks read: a 1280 x 720 picture
// of 20 Chinese and English lines, black on white.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace bench {

inline const QStringList& sourceLines() {
    // Built on the first call and shared by reference afterwards. English and Chinese entries
    // alternate, starting with English at index 0.
    static const QStringList lines = {
        QStringLiteral("Screen translation reads the selected region"),
        QStringLiteral("今天天气很好，我们去公园散步吧"),
        QStringLiteral("The quick brown fox jumps over the lazy dog"),
        QStringLiteral("请在设置中选择源语言和目标语言"),
        QStringLiteral("Meeting notes are saved after every session"),
        QStringLiteral("实时翻译会在保存的区域上显示结果"),
        QStringLiteral("Press the hot key again to close the overlay"),
        QStringLiteral("网络连接失败时请检查代理设置"),
        QStringLiteral("Documents up to five megabytes are accepted"),
        QStringLiteral("识别到的每一行文字都会单独翻译"),
        QStringLiteral("Choose a region and the tool bar appears"),
        QStringLiteral("保存区域之后可以用快捷键开始翻译"),
        QStringLiteral("History keeps the last hundred sessions"),
        QStringLiteral("图片翻译支持常见的图片格式"),
        QStringLiteral("Subtitles follow the speaker in real time"),
        QStringLiteral("会议结束后可以导出文本和录音"),
        QStringLiteral("The server line can be changed at any time"),
        QStringLiteral("请确认麦克风权限已经打开"),
        QStringLiteral("Translation results appear over each line"),
        QStringLiteral("欢迎使用屏幕翻译功能"),
    };
    return lines;
}

inline QImage renderRegion() {
    QImage image(1280, 720, QImage::Format_RGB32);
    // A QImage of a given size starts with uninitialised pixels, so the background must be filled
    // before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // A size in pixels keeps the glyph height independent of the screen's DPI, so the text fits
    // the 34-pixel rows.
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 8;
    for (const QString& line : sourceLines()) {
        painter.drawText(QRect(40, y, 1200, 34), Qt::AlignLeft | Qt::AlignVCenter, line);
        // Row i starts at 8 + 35 * i, one pixel below the previous rectangle; the twentieth spans
        // 673 to 707, so a 21st would run past the 720-pixel height.
        y += 35;
    }
    return image;
}

}  // namespace bench
