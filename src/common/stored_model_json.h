#pragma once

// Codable form of the stored models: coding keys equal the field names, and
// every value must have its field's JSON type. nlohmann's own conversion reads
// true as 1 and 12.5 as 12 into an integer field; a stored model that holds
// such a value has been damaged or written by something else, so it fails to
// decode like a text in a number field does.

#include "common/qstring_json.h"

#include <limits>
#include <string>
#include <type_traits>

namespace storedjson {

// Reads object[key] into `field`; whole-number fields take only JSON integers
// within the field's range. Throws nlohmann's out_of_range / type_error.
template <class Field>
void readMember(const nlohmann::json& object, const char* key, Field& field) {
    const nlohmann::json& value = object.at(key);
    if constexpr (std::is_integral_v<Field> && !std::is_same_v<Field, bool>) {
        bool fits = false;
        if (value.is_number_unsigned()) {
            fits = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Field>::max());
        } else if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            fits = number >= static_cast<std::int64_t>(std::numeric_limits<Field>::min()) &&
                   (number < 0 || static_cast<std::uint64_t>(number) <=
                                      static_cast<std::uint64_t>(std::numeric_limits<Field>::max()));
        }
        if (!fits) {
            throw nlohmann::json::type_error::create(
                302, std::string("\"") + key + "\" must be a whole number, not " + value.dump(), &value);
        }
    }
    value.get_to(field);
}

}  // namespace storedjson

#define TOLKARO_STORED_JSON_FROM(member) storedjson::readMember(nlohmann_json_j, #member, nlohmann_json_t.member);

// As NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE, with strict whole numbers.
#define TOLKARO_DEFINE_STORED_MODEL(Type, ...)                                                               \
    inline void to_json(nlohmann::json& nlohmann_json_j, const Type& nlohmann_json_t) {                      \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                             \
    }                                                                                                        \
    inline void from_json(const nlohmann::json& nlohmann_json_j, Type& nlohmann_json_t) {                    \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TOLKARO_STORED_JSON_FROM, __VA_ARGS__))                     \
    }
