#pragma once

// Every typed preference key of the client, by its stored name. Keys are built
// afresh at each use. Per-user keys are on Defaults (historysKey and others).
// Plain entries ("login_token", "login_user", "login_pwd", "toDayTime",
// "screen_key_one", "screen_key_two", "screen_x", "screen_y", "screen_w",
// "screen_h", "screen_index", "ej_translate_size_key", "yysbsb_key",
// "yysbsize_key") are read and written by name through Defaults::string,
// Defaults::number, Defaults::setValue and Defaults::removeObject.

#include "store/defaults.h"
#include "api/language_list_model.h"
#include "api/meeting_settings_model.h"
#include "api/secret_list_model.h"
#include "api/system_sys_switch_model.h"

#include <vector>

namespace DefaultsKeys {

using LanguageKey = Defaults::OptionalKey<LanguageListModel>;

// Keys whose value type belongs to a later layer take it as a parameter:
// userInfo<UserBaseModel>(), aiInterviewSetModel<AIInterviewModel>().
template <class Profile>
Defaults::OptionalKey<Profile> userInfo() {
    return {QStringLiteral("userInfo")};
}
template <class Settings>
Defaults::OptionalKey<Settings> aiInterviewSetModel() {
    return {QStringLiteral("aiInterviewSetModel")};
}

inline Defaults::OptionalKey<int> hostChannelSeletctType() { return {QStringLiteral("hostChannelSeletctType")}; }
inline Defaults::OptionalKey<QString> hostChannelSeletctName() { return {QStringLiteral("hostChannelSeletctName")}; }
inline Defaults::Key<std::vector<SecretListModel>> secretList() { return {QStringLiteral("secretList"), {}}; }
inline Defaults::OptionalKey<SystemSysSwitchModel> systemSwitch() { return {QStringLiteral("systemSwitch")}; }
inline Defaults::Key<MeetingSettingsModel> meetingSettings() { return {QStringLiteral("meetingSettings"), {}}; }

inline Defaults::Key<int> tcTranslationType() { return {QStringLiteral("tcTranslationType"), 0}; }
inline LanguageKey leftTcHModel() { return {QStringLiteral("leftTcHModel")}; }
inline LanguageKey rightTcHModel() { return {QStringLiteral("rightTcHModel")}; }
inline LanguageKey ejLeftModel() { return {QStringLiteral("ejLeftModel")}; }
inline LanguageKey ejRightModel() { return {QStringLiteral("ejRightModel")}; }
inline LanguageKey yysbyyModel() { return {QStringLiteral("yysbyyModel")}; }
inline LanguageKey meetingLeftLanguage() { return {QStringLiteral("meetingLeftLanguage")}; }
inline LanguageKey meetingRightLanguage() { return {QStringLiteral("meetingRightLanguage")}; }
inline LanguageKey meetingOtherLeftLanguage() { return {QStringLiteral("meetingOtherLeftLanguage")}; }
inline LanguageKey meetingOtherRightLanguage() { return {QStringLiteral("meetingOtherRightLanguage")}; }
inline LanguageKey leftModel() { return {QStringLiteral("leftModel")}; }
inline LanguageKey rightModel() { return {QStringLiteral("rightModel")}; }
inline LanguageKey leftVipModel() { return {QStringLiteral("leftVipModel")}; }
inline LanguageKey rightVipModel() { return {QStringLiteral("rightVipModel")}; }
inline LanguageKey leftTpModel() { return {QStringLiteral("leftTpModel")}; }
inline LanguageKey rightTpModel() { return {QStringLiteral("rightTpModel")}; }
inline LanguageKey leftWdModel() { return {QStringLiteral("leftWdModel")}; }
inline LanguageKey rightWdModel() { return {QStringLiteral("rightWdModel")}; }
inline Defaults::Key<int> aiInterViewAudioType() { return {QStringLiteral("aiInterViewAudioType"), 1}; }
inline LanguageKey aiInterviewRecognizeLanguage() { return {QStringLiteral("aiInterviewRecognizeLanguage")}; }
inline LanguageKey aiInterviewTranslateLanguage() { return {QStringLiteral("aiInterviewTranslateLanguage")}; }
inline Defaults::Key<bool> aiChatFlag() { return {QStringLiteral("aiChatFlag"), true}; }

// Cipher parameters of AESCode (key: 32 ASCII characters, IV: 16); empty
// unless the deployment sets them.
inline Defaults::Key<QString> aesCodeKey() { return {QStringLiteral("aesCodeKey"), {}}; }
inline Defaults::Key<QString> aesCodeIV() { return {QStringLiteral("aesCodeIV"), {}}; }

} // namespace DefaultsKeys

// Reads "meetingSettings" and, when an old background colour was normalised,
// writes the normalised value back before returning it.
MeetingSettingsModel loadMeetingSettings(Defaults& defaults);
