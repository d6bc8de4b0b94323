#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Messages of the real-time transcription protocol (namespace
// "SpeechTranscriber"), read and written under the protocol's member names.
// Every member is optional when read; an absent member is left out when written.

enum class VtInstructionName {
    StartTranscription,
    StopTranscription,
    TranscriptionStarted,
    SentenceBegin,
    TranscriptionResultChanged,
    SentenceEnd,
    TranscriptionCompleted,
};

QString instructionNameText(VtInstructionName name);
// No value for a text that names none of the instructions.
std::optional<VtInstructionName> instructionNameFromText(const QString& text);

struct VtHeaderRequestModel {
    // The application key a header carries when a received header has none.
    static const QString defaultAppKey;

    QString appkey;
    QString message_id;
    QString task_id;
    QString namespace_;
    QString name;

    // A header as the mapper starts it before reading a message: the fixed
    // application key, two fresh identifiers, "SpeechTranscriber",
    // "StartTranscription".
    VtHeaderRequestModel();
    // A header for sending: the given key and name, two fresh identifiers.
    static VtHeaderRequestModel forSending(const QString& appkey, VtInstructionName name);
};

struct VtPayloadRequestModel {
    std::optional<bool> enable_intermediate_result = true;
    std::optional<bool> enable_punctuation_prediction = true;
    std::optional<bool> enable_inverse_text_normalization = true;
};

struct VtInstructionRequestModel {
    std::optional<VtHeaderRequestModel> header;
    std::optional<VtPayloadRequestModel> payload;

    // The compact JSON text of the instruction.
    QString toJsonText() const;
};

struct VtStashCallBackModel {
    std::optional<long long> sentenceId;
    std::optional<long long> beginTime;
    std::optional<QString> text;
    std::optional<long long> currentTime;
};

struct VtWordsCallBackModel {
    std::optional<QString> text;
    std::optional<long long> startTime;
    std::optional<long long> endTime;
};

struct VtPayloadCallBackModel {
    std::optional<QString> session_id;
    std::optional<long long> index;
    std::optional<long long> time;
    std::optional<long long> begin_time;
    std::optional<QString> result;
    std::optional<double> confidence;
    std::optional<VtWordsCallBackModel> words;
    std::optional<long long> status;
    std::optional<VtStashCallBackModel> stash_result;
};

struct VtResultCallBackModel {
    std::optional<VtHeaderRequestModel> header;
    std::optional<VtPayloadCallBackModel> payload;

    // Reads a received message. No value, and the reason in `error`, when the
    // text is not a JSON object or a member has the wrong type.
    static std::optional<VtResultCallBackModel> fromJsonText(const QString& text, QString* error = nullptr);
    QString toJsonText() const;
};

void to_json(nlohmann::json& json, const VtHeaderRequestModel& model);
void to_json(nlohmann::json& json, const VtPayloadRequestModel& model);
void to_json(nlohmann::json& json, const VtInstructionRequestModel& model);
void to_json(nlohmann::json& json, const VtStashCallBackModel& model);
void to_json(nlohmann::json& json, const VtWordsCallBackModel& model);
void to_json(nlohmann::json& json, const VtPayloadCallBackModel& model);
void to_json(nlohmann::json& json, const VtResultCallBackModel& model);
