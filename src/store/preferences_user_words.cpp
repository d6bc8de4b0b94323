/*
 * Turns an entry's stored name into the words a user would recognise it by. One fixed table pairs
 * names with Chinese wording; a row matches either the whole name or its beginning, and the first
 * match wins. A name that no row covers comes back in quotation marks, so a message always has
 * something to show. The function reads no database and keeps no state beyond the constant table.
 */
#include "store/preferences_tables.h"

QString prefs::userWordsFor(const QString& name) {
    struct Words {
        const char* name;
        // True matches every name that begins with the row's text, the bare text included; false
        // asks for the whole name.
        bool prefix; // per user, or one of a family
        const char* words;
    };
    // Rows are tried from the top, so a prefix row hides any later row whose name begins with it.
    // "historyEarlierRowsOwner" needs its own row: it does not begin with "historys".
    static const Words known[] = {
        {"historys", true, "会话记录"},
        {"imageHistorys", true, "图片翻译记录"},
        {"docmentHistorys", true, "文档翻译记录"},
        {"translateSetting", true, "翻译设置"},
        {"userInfo", true, "账号信息"},
        {"login_", true, "登录信息"},
        {"tcTranslationType", false, "字幕设置"},
        {"ej_translate_size_key", false, "字幕设置"},
        {"yysbsb_key", false, "字幕设置"},
        {"yysbsize_key", false, "字幕设置"},
        {"leftModel", false, "语言设置"},
        {"rightModel", false, "语言设置"},
        {"leftTcHModel", false, "语言设置"},
        {"rightTcHModel", false, "语言设置"},
        {"leftTcSModel", false, "语言设置"},
        {"rightTcSModel", false, "语言设置"},
        {"leftTcAIModel", false, "语言设置"},
        {"rightTcAIModel", false, "语言设置"},
        {"ejLeftModel", false, "语言设置"},
        {"ejRightModel", false, "语言设置"},
        {"yysbyyModel", false, "语言设置"},
        {"leftVipModel", false, "语言设置"},
        {"rightVipModel", false, "语言设置"},
        {"leftTpModel", false, "语言设置"},
        {"rightTpModel", false, "语言设置"},
        {"leftWdModel", false, "语言设置"},
        {"rightWdModel", false, "语言设置"},
        {"meetingLeftLanguage", false, "语言设置"},
        {"meetingRightLanguage", false, "语言设置"},
        {"meetingOtherLeftLanguage", false, "语言设置"},
        {"meetingOtherRightLanguage", false, "语言设置"},
        {"aiInterviewRecognizeLanguage", false, "语言设置"},
        {"aiInterviewTranslateLanguage", false, "语言设置"},
        {"meetingSettings", false, "会议设置"},
        {"aiInterviewSetModel", false, "AI 面试设置"},
        {"aiInterViewAudioType", false, "AI 面试设置"},
        {"aiChatFlag", false, "AI 对话开关"},
        {"secretList", false, "翻译服务设置"},
        {"hostChannelSeletctType", false, "服务器线路"},
        {"hostChannelSeletctName", false, "服务器线路"},
        {"systemSwitch", false, "功能开关"},
        {"screen_", true, "屏幕翻译设置"},
        {"toDayTime", false, "引导页记录"},
        {"aesCodeKey", false, "加密参数"},
        {"aesCodeIV", false, "加密参数"},
        {"historyEarlierRowsOwner", false, "会话记录"},
        {"speechSubscriptionKey", false, "语音服务设置"},
        {"speechSynthesisToken", false, "语音服务设置"},
        {"officialServiceWechat", false, "客服联系方式"},
        {"softwareServiceWechat", false, "客服联系方式"},
    };
    for (const Words& entry : known) {
        // Both comparisons respect case. The names are read as Latin-1, which suits them while
        // they stay plain ASCII.
        if (entry.prefix ? name.startsWith(QLatin1String(entry.name)) : name == QLatin1String(entry.name))
            return QString::fromUtf8(entry.words);
    }
    // A name such as "abc" gives “abc”.
    return QStringLiteral("“%1”").arg(name);
}
