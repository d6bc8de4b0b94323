#include "history/vt_history_list_model.h"

#include "common/qstring_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using nlohmann::json;

namespace {

[[noreturn]] void wrongType(const json& value, const char* key, const char* expected) {
    throw json::type_error::create(302, std::string("\"") + key + "\" is not " + expected, &value);
}

// The value under `key`; a missing key throws.
const json& member(const json& object, const char* key) {
    return object.at(key);
}

QString readString(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) {
        wrongType(value, key, "a string");
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

double readDouble(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_number()) {
        wrongType(value, key, "a number");
    }
    return value.get<double>();
}

// A whole number that fits an int; a fraction, a text or a boolean is refused.
int intValue(const json& value, const char* key) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest)) {
            return static_cast<int>(value.get<std::uint64_t>());
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= lowest && number <= highest) {
            return static_cast<int>(number);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && number >= lowest && number <= highest) {
            return static_cast<int>(number);
        }
    }
    wrongType(value, key, "an integer that fits");
}

int readInt(const json& object, const char* key) {
    return intValue(member(object, key), key);
}

bool readBool(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_boolean()) {
        wrongType(value, key, "a boolean");
    }
    return value.get<bool>();
}

template <class Element>
std::vector<Element> readList(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) {
        wrongType(value, key, "a list");
    }
    return value.get<std::vector<Element>>();
}

void requireObject(const json& value) {
    if (!value.is_object()) {
        throw json::type_error::create(302, "a saved-session entry is not an object", &value);
    }
}

}  // namespace

void to_json(json& out, const TranslationHistoryDetailsCommnetModel& model) {
    out = json{{"commentText", model.commentText},
               {"timeText", model.timeText},
               {"index", model.index}};
}

void from_json(const json& in, TranslationHistoryDetailsCommnetModel& model) {
    requireObject(in);
    model.commentText = readString(in, "commentText");
    model.timeText = readString(in, "timeText");
    model.index = readInt(in, "index");
}

void to_json(json& out, const VtTranslationHistoryDetailsModel& model) {
    out = json{{"time", model.time},
               {"timeStr", model.timeStr},
               {"sourceText", model.sourceText},
               {"resultText", model.resultText},
               {"sourceColor", model.sourceColor},
               {"resultColor", model.resultColor},
               {"imgage", model.imgage},
               {"imgage1", model.imgage1},
               {"font", model.font},
               {"isPIP", model.isPIP},
               {"isComment", model.isComment},
               {"commentList", model.commentList},
               {"index", model.index},
               {"surperIndex", model.surperIndex},
               {"isCollect", model.isCollect},
               {"isMine", model.isMine},
               {"isOne", model.isOne}};
    // An empty segId is left out altogether rather than written as null.
    if (model.segId) {
        out["segId"] = *model.segId;
    }
}

void from_json(const json& in, VtTranslationHistoryDetailsModel& model) {
    requireObject(in);
    model.time = readString(in, "time");
    model.timeStr = readDouble(in, "timeStr");
    model.sourceText = readString(in, "sourceText");
    model.resultText = readString(in, "resultText");
    model.sourceColor = readString(in, "sourceColor");
    model.resultColor = readString(in, "resultColor");
    model.imgage = readString(in, "imgage");
    model.imgage1 = readString(in, "imgage1");
    model.font = readInt(in, "font");
    model.isPIP = readBool(in, "isPIP");
    model.isComment = readBool(in, "isComment");
    model.commentList = readList<TranslationHistoryDetailsCommnetModel>(in, "commentList");
    const auto segId = in.find("segId");
    if (segId == in.end() || segId->is_null()) {
        model.segId.reset();
    } else {
        model.segId = intValue(*segId, "segId");
    }
    model.index = readInt(in, "index");
    model.surperIndex = readInt(in, "surperIndex");
    model.isCollect = readBool(in, "isCollect");
    model.isMine = readBool(in, "isMine");
    model.isOne = readBool(in, "isOne");
}

void to_json(json& out, const VtHistoryListModel& model) {
    out = json{{"timeStr", model.timeStr},
               {"title", model.title},
               {"time", model.time},
               {"fileName", model.fileName},
               {"index", model.index},
               {"type", model.type},
               {"models", model.models}};
}

void from_json(const json& in, VtHistoryListModel& model) {
    requireObject(in);
    model.timeStr = readDouble(in, "timeStr");
    model.title = readString(in, "title");
    model.time = readString(in, "time");
    model.fileName = readString(in, "fileName");
    model.index = readInt(in, "index");
    model.type = readInt(in, "type");
    model.models = readList<VtTranslationHistoryDetailsModel>(in, "models");
}
