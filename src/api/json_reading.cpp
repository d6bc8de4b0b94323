#include "api/json_reading.h"

#include <cmath>

QString jsonMemberText(const nlohmann::json& object, const char* member) {
    if (!object.is_object())
        return {};
    auto it = object.find(member);
    if (it == object.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Numbers keep the digits as sent: identifiers beyond 2^63 are unsigned,
    // and a fraction is written back in its shortest exact form.
    if (it->is_number_unsigned())
        return QString::number(it->get<unsigned long long>());
    if (it->is_number_integer())
        return QString::number(it->get<long long>());
    if (it->is_number_float()) {
        // A whole number sent with a fraction of zero (987.0, 1e3) is that
        // whole number: the same id whichever way the server wrote it. Below
        // 2^53 a double holds every such number exactly.
        const double value = it->get<double>();
        constexpr double kExactWholeLimit = 9007199254740992.0;  // 2^53
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kExactWholeLimit)
            return QString::number(static_cast<long long>(value));
        return QString::fromStdString(it->dump());
    }
    return {};
}

int jsonMemberInt(const nlohmann::json& object, const char* member) {
    if (!object.is_object())
        return 0;
    auto it = object.find(member);
    if (it == object.end())
        return 0;
    if (it->is_number())
        return it->get<int>();
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        bool ok = false;
        const int value = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
        return ok ? value : 0;
    }
    return 0;
}

bool jsonMemberBool(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) return false;
    auto it = object.find(member);
    if (it == object.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) {
        const QString text = QString::fromStdString(it->get<std::string>()).trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
    }
    return false;
}
