#include "ai/ai_interview_model.h"

AIInterviewModel AIInterviewModel::fromJson(const nlohmann::json& object) {
    AIInterviewModel model;
    if (!object.is_object()) return model;
    const auto text = [&](const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const auto number = [&](const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_number() ? it->get<int>() : 0;
    };
    model.positioname = text("positioname");
    model.modelType = number("modelType");
    model.antoAnswerType = number("antoAnswerType");
    model.generateAnswerType = number("generateAnswerType");
    return model;
}

AIInterviewModel AIInterviewModel::defaultModel() {
    return fromJson({{"positioname", ""}, {"modelType", 0}, {"antoAnswerType", 0}, {"generateAnswerType", 0}});
}
