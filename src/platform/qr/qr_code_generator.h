#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Error-correction levels of the QR standard, lowest first.
enum class QRCorrectionLevel { L, M, Q, H };

// One QR symbol: a square grid of modules, row by row from the top left.
struct QRSymbol {
    int width = 0;
    std::vector<bool> modules; // width x width, true = dark

    bool isDark(int x, int y) const { return modules[static_cast<size_t>(y) * width + x]; }
};

// Encodes bytes as a QR symbol. Calls are synchronous; any thread.
class QRCodeGenerator {
public:
    virtual ~QRCodeGenerator() = default;

    // The smallest symbol that holds the bytes in byte mode at the level;
    // nothing when they do not fit or the encoder fails.
    virtual std::optional<QRSymbol> encode(const QByteArray& message, QRCorrectionLevel level) = 0;

    // The process's generator (libqrencode unless replaced).
    static QRCodeGenerator& shared();
    // Replaces the process's generator (tests).
    static void setShared(std::unique_ptr<QRCodeGenerator> generator);

    // The symbol drawn one pixel per module inside a light margin of
    // `quietZone` modules: 8-bit grey, dark modules 0 on 255.
    static QImage outputImage(const QRSymbol& symbol, int quietZone = 2);
};

// The real generator over libqrencode.
class QREncodeGenerator : public QRCodeGenerator {
public:
    std::optional<QRSymbol> encode(const QByteArray& message, QRCorrectionLevel level) override;
};

// A generator for tests: hands out `symbol` (none: fails) and records the
// last request.
class TestQRCodeGenerator : public QRCodeGenerator {
public:
    std::optional<QRSymbol> symbol;
    QByteArray lastMessage;
    std::optional<QRCorrectionLevel> lastLevel;
    int calls = 0;

    std::optional<QRSymbol> encode(const QByteArray& message, QRCorrectionLevel level) override;

    // A symbol of the given width with a checkerboard of modules.
    static QRSymbol checkerboard(int width);
};

} // namespace platform
