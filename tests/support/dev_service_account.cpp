#include "dev_service.h"

#include "fake_service.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUuid>

namespace {

using json = nlohmann::json;

QByteArray encodedPicture(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A round face on the accent colour.
QByteArray avatarPicture() {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(15, 227, 189));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(60, 46), 22, 22);
    painter.drawEllipse(QRectF(22, 74, 76, 70));
    painter.end();
    return encodedPicture(image, "PNG");
}

// A stand-in for the customer-service QR picture: a framed grid of blocks.
QByteArray customerServiceCode() {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if ((x * 7 + y * 13 + x * y) % 3 == 0) painter.drawRect(x * 10, y * 10, 10, 10);
    for (const QPoint corner : {QPoint(0, 0), QPoint(140, 0), QPoint(0, 140)}) {
        painter.setBrush(Qt::white);
        painter.drawRect(QRect(corner, QSize(60, 60)));
        painter.setBrush(Qt::black);
        painter.drawRect(QRect(corner + QPoint(5, 5), QSize(50, 50)));
        painter.setBrush(Qt::white);
        painter.drawRect(QRect(corner + QPoint(12, 12), QSize(36, 36)));
        painter.setBrush(Qt::black);
        painter.drawRect(QRect(corner + QPoint(19, 19), QSize(22, 22)));
    }
    painter.end();
    return encodedPicture(image, "JPEG");
}

}  // namespace

void installDevAccountData(FakeService& service) {
    ScriptedReply avatar;
    avatar.contentType = "image/png";
    avatar.body = avatarPicture();
    service.setReply(QStringLiteral("/avatar.png"), avatar);

    ScriptedReply code;
    code.contentType = "image/jpeg";
    code.body = customerServiceCode();
    service.setReply(QStringLiteral("/clqrcode.jpg"), code);

    // The site address for the share card and the four business contacts
    // (WeChat, QQ, telephone, web address, in this order).
    service.setHandler(QStringLiteral("/api/sysconfig/getbycode"), [](const RecordedRequest& request) {
        const QString code = request.query.queryItemValue(QStringLiteral("code"));
        if (code == QLatin1String("WEBSITE")) {
            return ScriptedReply::success(
                json::array({{{"code", "WEBSITE"}, {"id", 1}, {"title", "官网"}, {"value", "https://www.tolkaro.com"}}}));
        }
        if (code == QLatin1String("CONTACT")) {
            return ScriptedReply::success(json::array({
                {{"code", "CONTACT"}, {"id", 11}, {"title", "合作微信"}, {"value", "tolkaro_biz"}},
                {{"code", "CONTACT"}, {"id", 12}, {"title", "合作QQ"}, {"value", "800012345"}},
                {{"code", "CONTACT"}, {"id", 13}, {"title", "合作电话"}, {"value", "+86 400-800-1234"}},
                {{"code", "CONTACT"}, {"id", 14}, {"title", "网站地址"}, {"value", "https://www.tolkaro.com"}},
            }));
        }
        return ScriptedReply::success(json::array());
    });

    // Feedback pictures get an address on the service; feedback is accepted.
    const QString base = service.baseUrl();
    service.setHandler(QStringLiteral("/api/Upload/UploadFileForAsset"), [base](const RecordedRequest& request) {
        for (const RecordedPart& part : request.parts) {
            if (part.name == QLatin1String("file") && !part.data.isEmpty()) {
                const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
                return ScriptedReply::success((base + QStringLiteral("/uploads/") + name + QStringLiteral(".jpeg")).toStdString());
            }
        }
        return ScriptedReply::refusal(QStringLiteral("没有收到图片"));
    });
    service.setHandler(QStringLiteral("/api/message/AddMessage"), [](const RecordedRequest& request) {
        const json body = request.json.value_or(json::object());
        if (!body.is_object() || !body.contains("content") || !body.contains("mobile"))
            return ScriptedReply::refusal(QStringLiteral("反馈内容不完整"));
        return ScriptedReply::success(true);
    });
}
