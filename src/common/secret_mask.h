#pragma once

// Masking of secrets before anything is printed: request parameters, headers,
// URLs and replies pass through here on their way to printLog.
//
// A key is secret when, ignoring case, it is or ends with one of the words
// password, passwd, pwd, token, code, validate, key, secret or authorization
// ("password", "newPwd", "login_token", "smsCode", "asr_key", "Authorization").
// A secret value, whatever its type, is replaced by "***".

#include <QString>
#include <nlohmann/json_fwd.hpp>

inline constexpr const char* kMaskedSecret = "***";

bool isSecretKey(const QString& key);

// A copy of the JSON value with every secret value masked, at any depth.
nlohmann::json maskSecrets(const nlohmann::json& value);

// The text with its secrets masked: a JSON text is masked as JSON; any other
// text (a URL with a query, a header line, a form body, a JSON fragment) gets
// the values of secret "key=value" pairs, of secret "key": value members and
// of "Bearer" credentials masked.
QString maskSecrets(const QString& text);

// Picture data in a printed value: a string of 256 or more base64 characters,
// or a "data:" address, becomes "<picture data: N characters>". Used with
// maskSecrets() for bodies that may carry pictures.
nlohmann::json elidePictureData(const nlohmann::json& value);
// maskSecrets() and elidePictureData() together: what a log may show of a body.
nlohmann::json loggableJson(const nlohmann::json& value);
