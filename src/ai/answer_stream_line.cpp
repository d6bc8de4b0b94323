#include "ai/answer_stream_line.h"

#include "common/json_helpers.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

AnswerStreamLine AnswerStreamLine::parse(QByteArrayView line) {
    AnswerStreamLine result;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError()) return result;
    static const QString prefix = QStringLiteral("data: ");
    if (!text.startsWith(prefix)) return result;
    const QByteArray payload = text.mid(prefix.size()).toUtf8();
    const auto json = parseJson(std::string_view(payload.constData(), size_t(payload.size())), /*allowExceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return result;
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object()) return result;
    const auto content = data->find("content");
    if (content == data->end() || !content->is_string()) return result;
    result.content = QString::fromStdString(content->get<std::string>());
    result.kind = result.content == QLatin1String("@@") ? Kind::end : Kind::piece;
    return result;
}
