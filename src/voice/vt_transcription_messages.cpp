/*
 * Converts the transcription protocol's messages between JSON text and structs. Incoming text goes
 * through fromJsonText, whose callback hands the nested objects to the read functions; outgoing
 * structs go through toJsonText, which reaches the to_json overloads by way of nlohmann::json. The
 * key strings in the read functions and in to_json must stay in step, or a message that is read
 * and written again loses members.
 */
#include "voice/vt_transcription_messages.h"

#include "common/string_identifiers.h"
#include "voice/socket_message_reader.h"

#include <array>

namespace {

// Indexed by the value of VtInstructionName, so the order must match the enum: StartTranscription
// is 0 and SentenceEnd is 5. A new instruction has to go into both at the same position.
constexpr std::array<const char*, 7> kInstructionNames = {
    "StartTranscription", "StopTranscription",  "TranscriptionStarted", "SentenceBegin",
    "TranscriptionResultChanged", "SentenceEnd", "TranscriptionCompleted",
};

// Writes `value` under `key` when present.
template <typename T>
void put(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    // An absent value leaves the key out altogether; it is not written as null.
    if (!value) return;
    // QString goes through a UTF-8 std::string. Other types are assigned directly, which for the
    // nested models calls their own to_json.
    if constexpr (std::is_same_v<T, QString>) {
        json[key] = value->toStdString();
    } else {
        json[key] = *value;
    }
}

template <typename T>
void assign(T& field, std::optional<T> value) {
    // Keeps the field's present value when nothing was read, which is how the header's defaults
    // survive.
    if (value) field = std::move(*value);
}

VtHeaderRequestModel readHeader(const SocketMessageReader& reader) {
    // Starts with the defaults filled in, so a message without a task_id still yields a header
    // with a fresh one. The fields alone don't show whether the sender supplied them.
    VtHeaderRequestModel header;
    assign(header.appkey, reader.text("appkey"));
    assign(header.message_id, reader.text("message_id"));
    assign(header.task_id, reader.text("task_id"));
    assign(header.namespace_, reader.text("namespace"));
    assign(header.name, reader.text("name"));
    return header;
}

VtWordsCallBackModel readWords(const SocketMessageReader& reader) {
    // Filled by position, so the order must follow the struct's declaration. Swapping startTime
    // and endTime would still compile.
    return {reader.text("text"), reader.integer("startTime"), reader.integer("endTime")};
}

VtStashCallBackModel readStash(const SocketMessageReader& reader) {
    // Also by position: sentenceId, beginTime, text, currentTime.
    return {reader.integer("sentenceId"), reader.integer("beginTime"), reader.text("text"),
            reader.integer("currentTime")};
}

VtPayloadCallBackModel readPayload(const SocketMessageReader& reader) {
    VtPayloadCallBackModel payload;
    payload.session_id = reader.text("session_id");
    payload.index = reader.integer("index");
    payload.time = reader.integer("time");
    payload.begin_time = reader.integer("begin_time");
    payload.result = reader.text("result");
    payload.confidence = reader.number("confidence");
    // A single object, not an array; when it is absent, payload.words stays empty.
    if (auto words = reader.object("words")) payload.words = readWords(*words);
    payload.status = reader.integer("status");
    if (auto stash = reader.object("stash_result")) payload.stash_result = readStash(*stash);
    return payload;
}

}  // namespace

const QString VtHeaderRequestModel::defaultAppKey = QStringLiteral("TolkaroTrans2026");

QString instructionNameText(VtInstructionName name) {
    // at() throws std::out_of_range for a value outside the enum instead of reading past the
    // table.
    return QString::fromLatin1(kInstructionNames.at(static_cast<std::size_t>(name)));
}

std::optional<VtInstructionName> instructionNameFromText(const QString& text) {
    for (std::size_t i = 0; i < kInstructionNames.size(); ++i) {
        // The match is exact and case-sensitive, and the index found is itself the enum value.
        if (text == QLatin1String(kInstructionNames[i])) return static_cast<VtInstructionName>(i);
    }
    return std::nullopt;
}

VtHeaderRequestModel::VtHeaderRequestModel()
    : appkey(defaultAppKey),
      message_id(uuidString()),
      task_id(uuidString()),
      namespace_(QStringLiteral("SpeechTranscriber")),
      name(QStringLiteral("StartTranscription")) {}

VtHeaderRequestModel VtHeaderRequestModel::forSending(const QString& appkey, VtInstructionName name) {
    // Takes the namespace and both identifiers from the default constructor. Each call draws a new
    // task_id, so a caller that wants several instructions to share one must set it afterwards.
    VtHeaderRequestModel header;
    header.appkey = appkey;
    header.name = instructionNameText(name);
    return header;
}

QString VtInstructionRequestModel::toJsonText() const { return compactJsonText(nlohmann::json(*this)); }

std::optional<VtResultCallBackModel> VtResultCallBackModel::fromJsonText(const QString& text, QString* error) {
    VtResultCallBackModel model;
    // The callback fills `model` while reading; if the read fails, the partly filled model is
    // discarded.
    const bool read = readSocketMessage(text, error, [&model](const SocketMessageReader& reader) {
        if (auto header = reader.object("header")) model.header = readHeader(*header);
        if (auto payload = reader.object("payload")) model.payload = readPayload(*payload);
    });
    if (!read) return std::nullopt;
    return model;
}

QString VtResultCallBackModel::toJsonText() const { return compactJsonText(nlohmann::json(*this)); }

void to_json(nlohmann::json& json, const VtHeaderRequestModel& model) {
    // Unlike the other models, a header has no optional members, so all five keys are written each
    // time.
    json = nlohmann::json::object();
    json["appkey"] = model.appkey.toStdString();
    json["message_id"] = model.message_id.toStdString();
    json["task_id"] = model.task_id.toStdString();
    json["namespace"] = model.namespace_.toStdString();
    json["name"] = model.name.toStdString();
}

void to_json(nlohmann::json& json, const VtPayloadRequestModel& model) {
    // Starting from an empty object makes a payload with no values come out as {} and not as null.
    json = nlohmann::json::object();
    put(json, "enable_intermediate_result", model.enable_intermediate_result);
    put(json, "enable_punctuation_prediction", model.enable_punctuation_prediction);
    put(json, "enable_inverse_text_normalization", model.enable_inverse_text_normalization);
}

void to_json(nlohmann::json& json, const VtInstructionRequestModel& model) {
    json = nlohmann::json::object();
    put(json, "header", model.header);
    put(json, "payload", model.payload);
}

void to_json(nlohmann::json& json, const VtStashCallBackModel& model) {
    json = nlohmann::json::object();
    // The keys here and in the words model are camelCase, while the payload around them uses
    // snake_case such as begin_time.
    put(json, "sentenceId", model.sentenceId);
    put(json, "beginTime", model.beginTime);
    put(json, "text", model.text);
    put(json, "currentTime", model.currentTime);
}

void to_json(nlohmann::json& json, const VtWordsCallBackModel& model) {
    json = nlohmann::json::object();
    put(json, "text", model.text);
    put(json, "startTime", model.startTime);
    put(json, "endTime", model.endTime);
}

void to_json(nlohmann::json& json, const VtPayloadCallBackModel& model) {
    json = nlohmann::json::object();
    put(json, "session_id", model.session_id);
    put(json, "index", model.index);
    put(json, "time", model.time);
    put(json, "begin_time", model.begin_time);
    put(json, "result", model.result);
    put(json, "confidence", model.confidence);
    put(json, "words", model.words);
    put(json, "status", model.status);
    put(json, "stash_result", model.stash_result);
}

void to_json(nlohmann::json& json, const VtResultCallBackModel& model) {
    json = nlohmann::json::object();
    // A header that was read with only a name is written back with all five keys, because
    // readHeader filled in the rest.
    put(json, "header", model.header);
    put(json, "payload", model.payload);
}
