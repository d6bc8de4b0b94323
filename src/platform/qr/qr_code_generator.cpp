#include "platform/qr/qr_code_generator.h"

#include <qrencode.h>

#include <mutex>

namespace platform {

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<QRCodeGenerator>& sharedGenerator() {
    static std::unique_ptr<QRCodeGenerator> generator = std::make_unique<QREncodeGenerator>();
    return generator;
}

QRecLevel toQREncode(QRCorrectionLevel level) {
    switch (level) {
    case QRCorrectionLevel::L:
        return QR_ECLEVEL_L;
    case QRCorrectionLevel::M:
        return QR_ECLEVEL_M;
    case QRCorrectionLevel::Q:
        return QR_ECLEVEL_Q;
    case QRCorrectionLevel::H:
        return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_L;
}

} // namespace

QRCodeGenerator& QRCodeGenerator::shared() {
    std::lock_guard lock(sharedMutex());
    return *sharedGenerator();
}

void QRCodeGenerator::setShared(std::unique_ptr<QRCodeGenerator> generator) {
    std::lock_guard lock(sharedMutex());
    sharedGenerator() = generator ? std::move(generator) : std::make_unique<QREncodeGenerator>();
}

QImage QRCodeGenerator::outputImage(const QRSymbol& symbol, int quietZone) {
    if (symbol.width <= 0 || symbol.modules.size() != static_cast<size_t>(symbol.width) * symbol.width)
        return {};
    quietZone = std::max(quietZone, 0);
    const int side = symbol.width + 2 * quietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < symbol.width; ++y) {
        uchar* line = image.scanLine(y + quietZone);
        for (int x = 0; x < symbol.width; ++x)
            if (symbol.isDark(x, y))
                line[x + quietZone] = 0;
    }
    return image;
}

std::optional<QRSymbol> QREncodeGenerator::encode(const QByteArray& message, QRCorrectionLevel level) {
    QRcode* code = nullptr;
    if (message.isEmpty()) {
        // An empty message is a valid symbol (version 1, no data segment):
        // libqrencode's data entry point refuses it, its input builder does not.
        if (QRinput* input = QRinput_new2(0, toQREncode(level))) {
            code = QRcode_encodeInput(input);
            QRinput_free(input);
        }
    } else {
        // Byte mode keeps the bytes as they are (UTF-8 links, any character).
        code = QRcode_encodeData(static_cast<int>(message.size()),
                                 reinterpret_cast<const unsigned char*>(message.constData()), 0, toQREncode(level));
    }
    if (!code)
        return std::nullopt;
    QRSymbol symbol;
    symbol.width = code->width;
    symbol.modules.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < symbol.modules.size(); ++i)
        symbol.modules[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return symbol;
}

std::optional<QRSymbol> TestQRCodeGenerator::encode(const QByteArray& message, QRCorrectionLevel level) {
    ++calls;
    lastMessage = message;
    lastLevel = level;
    return symbol;
}

QRSymbol TestQRCodeGenerator::checkerboard(int width) {
    QRSymbol symbol;
    symbol.width = width;
    symbol.modules.resize(static_cast<size_t>(width) * width);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            symbol.modules[static_cast<size_t>(y) * width + x] = (x + y) % 2 == 0;
    return symbol;
}

} // namespace platform
