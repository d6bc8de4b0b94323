#include "dev_translation.h"

#include "fake_service.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <memory>

namespace {

using json = nlohmann::json;

struct DevJob {
    QString fileName;
    QByteArray contentType;
    QByteArray data;
    int queries = 0;
};

struct DevTranslationState {
    QHash<QString, DevJob> jobs;
    int nextJob = 1;
};

const RecordedPart* filePart(const RecordedRequest& request) {
    for (const RecordedPart& part : request.parts) {
        if (part.name == QLatin1String("file")) return &part;
    }
    return nullptr;
}

ScriptedReply pictureReply(const RecordedRequest& request) {
    const RecordedPart* part = filePart(request);
    if (!part) return ScriptedReply::refusal(QStringLiteral("没有收到图片"));
    QBuffer buffer;
    buffer.setData(part->data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() > 4000 || size.height() > 4000) {
        return ScriptedReply::success(
            {{"error_code", 69001}, {"error_msg", "图片尺寸超过4000*4000"}, {"data", json::object()}});
    }
    const QImage picture = reader.read();
    if (picture.isNull()) return ScriptedReply::success({{"error_code", 69002}, {"error_msg", "无法识别图片"}});
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    picture.mirrored(true, false).save(&out, "PNG");
    const std::string from = request.query.queryItemValue(QStringLiteral("from")).toStdString();
    const std::string to = request.query.queryItemValue(QStringLiteral("to")).toStdString();
    return ScriptedReply::success(
        {{"error_code", 0},
         {"error_msg", ""},
         {"data",
          {{"content", json::array()},
           {"from", from},
           {"to", to},
           {"sumSrc", "Local development picture text"},
           {"sumDst", "[" + to + "] 本地开发服务器的示例译文（图片已左右镜像）"},
           {"pasteImg", png.toBase64().toStdString()}}}});
}

}  // namespace

void installDevTranslationData(FakeService& service) {
    auto state = std::make_shared<DevTranslationState>();
    service.setHandler(QStringLiteral("/api/Translation/BaiduTanslation"), pictureReply);
    service.setHandler(QStringLiteral("/api/Translation/DocumentUpload"), [state](const RecordedRequest& request) {
        const RecordedPart* part = filePart(request);
        if (!part || part->data.isEmpty())
            return ScriptedReply::json({{"isSucceed", "false"}, {"message", ""}, {"data", "没有收到文件"}});
        const QString id = QStringLiteral("dev-job-%1").arg(state->nextJob++);
        state->jobs.insert(id, {part->fileName.value_or(QStringLiteral("document")), part->contentType, part->data, 0});
        return ScriptedReply::success(id.toStdString());
    });
    const QString base = service.baseUrl();
    service.setHandler(QStringLiteral("/api/Translation/DocumentStatus"), [state, base](const RecordedRequest& request) {
        const QString id = request.query.queryItemValue(QStringLiteral("id"));
        auto job = state->jobs.find(id);
        if (job == state->jobs.end()) return ScriptedReply::refusal(QStringLiteral("任务不存在"));
        if (job->queries++ == 0) return ScriptedReply::success({{"status", "0"}, {"url", ""}});
        const QString link = base + QStringLiteral("/dev-files/download?id=") + id;
        return ScriptedReply::success({{"status", "1"}, {"url", link.toStdString()}});
    });
    service.setHandler(QStringLiteral("/dev-files/download"), [state](const RecordedRequest& request) {
        const auto job = state->jobs.constFind(request.query.queryItemValue(QStringLiteral("id")));
        if (job == state->jobs.constEnd()) {
            ScriptedReply missing = ScriptedReply::refusal(QStringLiteral("文件不存在"));
            missing.status = 404;
            return missing;
        }
        ScriptedReply file;
        file.contentType = job->contentType.isEmpty() ? QByteArray("application/octet-stream") : job->contentType;
        file.body = job->data;
        file.extraHeaders.append({"Content-Disposition", "attachment; filename=\"" +
                                                             QUrl::toPercentEncoding(job->fileName) + "\""});
        return file;
    });
}
