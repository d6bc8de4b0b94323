#pragma once

#include "api/f_response_status.h"
#include "api/language_list_model.h"
#include "api/picture_history_model.h"
#include "platform/appkit/image.h"

#include <QString>

#include <optional>
#include <vector>

// What the picture page and its page form share: the fixed language table,
// the request path, the reading of a reply and the stored history.

// Kind 1: the 21 source languages ("自动检测" third); any other kind: the 20
// target languages.
std::vector<LanguageListModel> pictureLanguageTable(int kind);

// "/api/Translation/BaiduTanslation?from=<source originalKey>&to=<target
// translationKey>&paste=1&type=5", the keys percent-encoded.
QString pictureTranslationPath(const LanguageListModel& source, const LanguageListModel& target);

// A reply of the picture translation, read.
struct PictureReply {
    enum class Kind {
        failed,      // no success envelope
        refused,     // "error_code" other than 0; `errorMessage` is "error_msg"
        damaged,     // "pasteImg" not strict Base64 or no picture; nothing to store
        translated,  // `entry` holds the new history entry
    };
    Kind kind = Kind::failed;
    QString errorMessage;
    std::optional<PictureHistoryModel> entry;
};

// Reads a reply for the uploaded picture; `form` and `to` are the language
// names at the moment the reply arrives.
PictureReply readPictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                              const ui::Image& uploaded, const QString& form, const QString& to);

// The signed-in user's picture history, oldest first.
std::vector<PictureHistoryModel> storedPictureHistory();
void storePictureHistory(const std::vector<PictureHistoryModel>& history);
void appendPictureHistory(const PictureHistoryModel& entry);
