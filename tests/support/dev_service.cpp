/*
 * Fills a fake service with the replies of a local development server. Fixed answers are
 * registered as replies, while sign-in, registration, codes and chat are handlers sharing one
 * in-memory session, so a code stored by one request can be used up by a later one and a token
 * issued at sign-in is recognised afterwards. Handlers hold that session through a shared pointer,
 * since they run after the installing function has returned. Requests for other paths go to a
 * fallback that imitates text translation, serves the chat page or refuses. Pictures are drawn in
 * code, so no image files are needed.
 */
#include "dev_service.h"

#include "dev_translation.h"
#include "fake_service.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <cstdio>

#include <memory>

namespace {

using json = nlohmann::json;

// One row of a language list, with the four fields the reply carries. The pointers refer to string
// literals, so a row owns nothing.
struct Language {
    const char* firstLetters;
    const char* name;
    const char* originalKey;
    const char* translationKey;
};

// The general list, sent for a type other than 4 or 8 and also when the request names no type.
const Language kLanguages[] = {
    {"Z", "中文", "zh-CN", "zh-Hans"}, {"Y", "英语", "en-US", "en"},   {"R", "日语", "ja-JP", "ja"},
    {"H", "韩语", "ko-KR", "ko"},      {"F", "法语", "fr-FR", "fr"},   {"D", "德语", "de-DE", "de"},
    {"X", "西班牙语", "es-ES", "es"},  {"E", "俄语", "ru-RU", "ru"},
};

// The speech-translation modes' lists (types 8 and 4) name languages with
// their region, as the floating subtitle window's defaults expect.
const Language kSpeechTranslationLanguages[] = {
    {"J", "简体中文", "zh-CN", "zh-Hans"}, {"Y", "英语（美国）", "en-US", "en"}, {"Y", "英语（英国）", "en-GB", "en"},
    {"R", "日语", "ja-JP", "ja"},          {"H", "韩语", "ko-KR", "ko"},        {"F", "法语（法国）", "fr-FR", "fr"},
};

// The table's length is deduced from the array, so tables of different sizes share this code. Rows
// keep the table's order in the reply.
template <std::size_t N>
json languageList(const Language (&languages)[N]) {
    // Started as an array on purpose: a default json value is null and would be sent as such if no
    // row were added.
    json list = json::array();
    for (const Language& l : languages) {
        list.push_back({{"firstLetters", l.firstLetters}, {"name", l.name}, {"originalKey", l.originalKey},
                        {"translationKey", l.translationKey}});
    }
    return list;
}

json languageList() { return languageList(kLanguages); }

// Node keys arrive enciphered with the deployment's cipher; the local node has
// none, so the speech services stay off.
json nodeList() {
    // A list holding a single object. The extra pair of braces matters: the inner one makes the
    // object from name and value pairs, the outer one the array element.
    return json::array({{{"area", "local"}, {"enName", "Local development"}, {"isHeight", 0}, {"key", ""},
                         {"name", "本地开发节点"}, {"platform", 1}, {"target", 1}, {"local", 0}}});
}

// The argument completes the sentence, so it has to be a noun phrase such as the one for the
// speech service in the fallback.
ScriptedReply unavailable(const QString& what) {
    return ScriptedReply::refusal(QStringLiteral("本地开发服务器不提供%1").arg(what));
}

// What the server remembers between requests. It lives in memory for as long as a handler holds
// it, and is filled by sign-in, registration and the code senders.
struct Session {
    DevAccount account;
    // Nothing here removes a token, so one that was issued stays valid for the life of the
    // session, and an account can hold several at once.
    QSet<QString> tokens;
    // Sign-in by code: the code last sent to each "sms:<country><number>" or
    // "email:<address>", accounts made by a first code sign-in, and who each
    // token belongs to (the demo account when absent).
    QMap<QString, QString> codes;
    // Account name to user id. Accounts registered with a password are entered here too, which is
    // how getuserinfo tells them from the demo account.
    QMap<QString, int> codeAccounts;
    QMap<QString, QString> tokenAccounts;
    // Image codes issued and not yet used, and the passwords of accounts
    // registered or reset since the server started.
    QSet<QString> imageCodes;
    // Keyed by account name or, for phone registration and resets, by the number without its
    // country code.
    QMap<QString, QString> passwords;

    // Takes the code last sent to the number, with or without the captcha.
    bool takeSmsCode(const QString& country, const QString& mobile, const QString& code) {
        // A code works once: it is removed as soon as it matches. The check for an empty code is
        // needed because a missing key also reads as an empty string, so a request without a code
        // would otherwise match a number that was never sent one.
        for (const QString& key : {QStringLiteral("sms:"), QStringLiteral("plain-sms:")}) {
            if (!code.isEmpty() && codes.value(key + country + mobile) == code) {
                codes.remove(key + country + mobile);
                return true;
            }
        }
        return false;
    }
    // Token and owner are stored together; tokenOf() looks only at the set, getuserinfo also at
    // the owner.
    QString issueToken(const QString& account) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tokens.insert(token);
        tokenAccounts.insert(token, account);
        return token;
    }
    void addAccount(const QString& account) {
        // Ids count up from 20001: the first account gets 20001, the second 20002. Entries are
        // never removed, so the map's size cannot give the same id twice, and an account already
        // present keeps its id.
        if (!codeAccounts.contains(account)) codeAccounts.insert(account, 20001 + int(codeAccounts.size()));
    }

    bool signedIn(const RecordedRequest& request) const { return !tokenOf(request).isEmpty(); }
    QString tokenOf(const RecordedRequest& request) const {
        // A missing header becomes an empty one, which fails the prefix test below. The 7 skips
        // "Bearer " with its space. An empty result means not signed in, so callers need no
        // separate flag.
        const QByteArray header = request.header("Authorization").value_or(QByteArray());
        const QString token = QString::fromUtf8(header.mid(7));
        return header.startsWith("Bearer ") && tokens.contains(token) ? token : QString();
    }
};

QString jsonText(const json& body, const char* key) {
    // The key must be known to exist before it is read, because indexing a const json object with
    // a missing key is not allowed.
    if (!body.is_object() || !body.contains(key)) return {};
    if (body[key].is_string()) return QString::fromStdString(body[key].get<std::string>());
    // Integers become text so that a type sent as 1 or as "1" compares equal. Null, true,
    // fractions and nested values give an empty string, which callers treat like a missing field.
    if (body[key].is_number_integer()) return QString::number(body[key].get<long long>());
    return {};
}

// A picture as a PNG: `cells` x `cells` squares (a QR-like pattern) or a row
// of digits (the image code).
QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Seven-segment digits drawn with rectangles: the dev server runs without a
// GUI application, so it has no fonts.
QImage codePicture(const QString& digits) {
    // The segments each digit lights: a is the top bar, b and c the right side from top to bottom,
    // d the bottom bar, e and f the left side from bottom to top, g the middle. So 1 is "bc" and 8
    // has all seven.
    static const char* const kSegments[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg",
                                              "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&image);
    const QColor ink(0x33, 0x33, 0x33);
    for (int i = 0; i < digits.size(); ++i) {
        const int digit = digits.at(i).digitValue();
        // A character that is not a digit leaves its place blank, since the position depends on
        // the index.
        if (digit < 0) continue;
        // Digits stand 22 pixels apart, so the fourth starts at 12 + 66 = 78 and ends at 92,
        // inside the width of 100. A fifth would start at the right edge and not be seen.
        const int x = 12 + i * 22, top = 8, w = 14, h = 12, t = 3;
        for (const char* s = kSegments[digit]; *s; ++s) {
            switch (*s) {
            case 'a': painter.fillRect(x, top, w, t, ink); break;
            case 'b': painter.fillRect(x + w - t, top, t, h, ink); break;
            case 'c': painter.fillRect(x + w - t, top + h, t, h, ink); break;
            case 'd': painter.fillRect(x, top + 2 * h - t, w, t, ink); break;
            case 'e': painter.fillRect(x, top + h, t, h, ink); break;
            case 'f': painter.fillRect(x, top, t, h, ink); break;
            case 'g': painter.fillRect(x, top + h - 1, w, t, ink); break;
            }
        }
    }
    return image;
}

// Only looks like a QR code and encodes nothing: outside the corners a cell is dark by arithmetic.
// Cell (10, 10) gives 70 + 130 + 100 = 300, divisible by 3 and so dark; cell (8, 8) gives 224 and
// stays white. The picture is the same each time, 21 cells of 8 pixels, 168 to a side.
QImage contactPicture() {
    const int cells = 21;
    QImage image(cells * 8, cells * 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            // The 7 by 7 corner marks sit top left, top right and bottom left; the bottom right
            // corner gets the ordinary pattern.
            const bool finder = (x < 7 && y < 7) || (x >= cells - 7 && y < 7) || (x < 7 && y >= cells - 7);
            const bool dark = finder ? (x % 6 == 0 || y % 6 == 0 || (x % 7 >= 2 && x % 7 <= 4 && y % 7 >= 2 && y % 7 <= 4))
                                     : ((x * 7 + y * 13 + x * y) % 3 == 0);
            if (dark) painter.fillRect(x * 8, y * 8, 8, 8, Qt::black);
        }
    }
    return image;
}

// The devserver's console is where a developer reads the codes it "sends".
void announceCode(const QString& what, const QString& to, const QString& code) {
    std::fprintf(stdout, "tolkaro-devserver: %s验证码 %s -> %s\n", what.toUtf8().constData(), to.toUtf8().constData(),
                 code.toUtf8().constData());
    // Standard output is usually buffered in blocks when it goes to a file or pipe; without the
    // flush a code could appear long after the client asked for it.
    std::fflush(stdout);
}

// Stands in for the captcha. The button posts a success message whose `validate` value is "dev-"
// and the current time; the client is expected to send it back when it asks for a code, where any
// text that is not empty passes. The page tries sendMessageToNative first and falls back to the
// WebKit message handler.
const char kCaptchaPage[] = R"(<!DOCTYPE html>
<html lang="zh"><head><meta charset="utf-8"><title>验证</title>
<style>body{font-family:sans-serif;text-align:center;padding-top:60px}
button{font-size:16px;padding:8px 24px}</style></head>
<body><p>本地开发服务器的验证页</p><button id="pass">点击通过验证</button>
<script>
function post(message) {
  if (window.sendMessageToNative) { window.sendMessageToNative(message); return; }
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.captchaHandler)
    window.webkit.messageHandlers.captchaHandler.postMessage(message);
}
document.getElementById('pass').onclick = function () {
  post({type: 'success', data: {validate: 'dev-' + Date.now()}});
};
</script></body></html>)";

// The AI interview's lists (type 4): recognition and translation languages.
json interviewLanguageList(bool recognition) {
    // Two of the recognition rows share the keys zh-CN and zh-Hans, so a row there is told apart
    // by its name, not by its keys.
    if (recognition) {
        return json::array({{{"firstLetters", "Y"}, {"name", "英语（美国）"}, {"originalKey", "en-US"}, {"translationKey", "en"}},
                            {{"firstLetters", "Z"}, {"name", "中文（普通话）"}, {"originalKey", "zh-CN"}, {"translationKey", "zh-Hans"}},
                            {{"firstLetters", "J"}, {"name", "简体中文"}, {"originalKey", "zh-CN"}, {"translationKey", "zh-Hans"}},
                            {{"firstLetters", "R"}, {"name", "日语"}, {"originalKey", "ja-JP"}, {"translationKey", "ja"}}});
    }
    return json::array({{{"firstLetters", "J"}, {"name", "简体中文"}, {"originalKey", "zh-CN"}, {"translationKey", "zh-Hans"}},
                        {{"firstLetters", "Y"}, {"name", "英语"}, {"originalKey", "en-US"}, {"translationKey", "en"}}});
}

// A short suggested answer to an interview question, streamed as the answer
// service does: "data: " lines with the next piece, 80 ms apart, then "@@".
ScriptedReply interviewAnswer(const RecordedRequest& request) {
    // A request without a JSON body is treated as an empty object. The kind of the field is
    // checked before it is read because get<std::string>() throws on other kinds; the answer then
    // quotes an empty question.
    const json body = request.json.value_or(json::object());
    const QString question = body.is_object() && body.contains("txt") && body["txt"].is_string()
                                 ? QString::fromStdString(body["txt"].get<std::string>()).simplified()
                                 : QString();
    const QStringList pieces = {QStringLiteral("（本地开发服务器的示例回答）"),
                                QStringLiteral("关于“%1”，").arg(question.left(40)),
                                QStringLiteral("可以先简要说明背景，"),
                                QStringLiteral("再举一个具体的例子，"),
                                QStringLiteral("最后总结你的收获。")};
    QList<StreamStep> steps;
    for (const QString& piece : pieces) {
        // dump() without an indent writes no line breaks and escapes those in the text, so the
        // newline added below ends exactly one record.
        const json line = {{"data", {{"content", piece.toStdString()}}}};
        steps.append(StreamStep::chunk("data: " + QByteArray::fromStdString(line.dump()) + "\n", 80));
    }
    steps.append(StreamStep::chunk("data: {\"data\":{\"content\":\"@@\"}}\n", 80));
    return ScriptedReply::streamed(steps);
}

// The customer-service chat: a page on the chat host with a button that posts
// the captcha handler's success.
const char kChatPage[] = R"(<!DOCTYPE html>
<html lang="zh"><head><meta charset="utf-8"><title>在线客服</title>
<style>body{font-family:sans-serif;padding:40px}button{font-size:16px;padding:8px 24px}</style></head>
<body><h2>在线客服（本地开发服务器）</h2><p>您好，请问有什么可以帮您？</p>
<button id="done">结束会话</button>
<script>
document.getElementById('done').onclick = function () {
  var message = {type: 'success', data: {validate: 'dev-chat-' + Date.now()}};
  if (window.sendMessageToNative) { window.sendMessageToNative(message); return; }
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.captchaHandler)
    window.webkit.messageHandlers.captchaHandler.postMessage(message);
};
</script></body></html>)";

// Registration by account and image code or by phone and SMS code, and the
// password reset by SMS code. New accounts and passwords hold until the
// server stops.
void installDevRegistration(FakeService& service, const std::shared_ptr<Session>& session) {
    // Registration by image code signs the new account in at once by returning a token.
    service.setHandler(QStringLiteral("/api/Member/Regiest"), [session](const RecordedRequest& request) {
        const json body = request.json.value_or(json::object());
        const QString account = jsonText(body, "account");
        const QString password = jsonText(body, "password");
        const QString code = jsonText(body, "verificationCode");
        if (!session->imageCodes.contains(code)) return ScriptedReply::refusal(QStringLiteral("图形验证码错误"));
        // The code is used up before the other fields are checked, so a refusal for an empty
        // password or a taken name means fetching a new picture.
        session->imageCodes.remove(code);
        if (account.isEmpty() || password.isEmpty()) return ScriptedReply::refusal(QStringLiteral("请输入账号和密码"));
        // Taken means the demo account or a name with a password. An account known only from a
        // sign-in by code passes, gains a password here and keeps its id.
        if (account == session->account.account || session->passwords.contains(account))
            return ScriptedReply::refusal(QStringLiteral("账号已存在"));
        session->passwords.insert(account, password);
        session->addAccount(account);
        return ScriptedReply::success({{"token", session->issueToken(account).toStdString()}});
    });
    service.setHandler(QStringLiteral("/api/Member/MobileRegiest"), [session](const RecordedRequest& request) {
        const json body = request.json.value_or(json::object());
        const QString mobile = jsonText(body, "account");
        const QString password = jsonText(body, "password");
        // Accepts codes sent with or without the captcha. A matching code is spent even if the
        // password turns out to be empty or the number registered.
        if (!session->takeSmsCode(jsonText(body, "country"), mobile, jsonText(body, "verificationCode")))
            return ScriptedReply::refusal(QStringLiteral("验证码错误或已过期"));
        if (password.isEmpty()) return ScriptedReply::refusal(QStringLiteral("请输入密码"));
        if (session->passwords.contains(mobile)) return ScriptedReply::refusal(QStringLiteral("手机号已注册"));
        session->passwords.insert(mobile, password);
        session->addAccount(mobile);
        return ScriptedReply::success({{"token", session->issueToken(mobile).toStdString()}});
    });
    service.setHandler(QStringLiteral("/api/Member/forgetpassword"), [session](const RecordedRequest& request) {
        const json body = request.json.value_or(json::object());
        const QString mobile = jsonText(body, "mobile");
        const QString password = jsonText(body, "password");
        // As in registration, the code is spent before the password is looked at.
        if (!session->takeSmsCode(jsonText(body, "country"), mobile, jsonText(body, "code")))
            return ScriptedReply::refusal(QStringLiteral("验证码错误或已过期"));
        if (password.isEmpty()) return ScriptedReply::refusal(QStringLiteral("请输入密码"));
        // Replaces the old password, or adds one for a number that had none; in that case the line
        // below also creates the account. No token is returned, so the client signs in afterwards.
        session->passwords.insert(mobile, password);
        session->addAccount(mobile);
        return ScriptedReply::success();
    });
}

// The chat stream: the conversation id first (a new one for a question sent
// with 0), then the answer in "data:" pieces 80 ms apart.
ScriptedReply chatAnswer(const RecordedRequest& request, int& lastConversation) {
    const json body = request.json.value_or(json::object());
    const QString question = body.is_object() && body.contains("userMessage") && body["userMessage"].is_string()
                                 ? QString::fromStdString(body["userMessage"].get<std::string>()).simplified()
                                 : QString();
    // A missing id or one that is not an integer counts as 0 and so starts a new conversation.
    int conversation = body.is_object() && body.contains("session_id") && body["session_id"].is_number_integer()
                           ? body["session_id"].get<int>()
                           : 0;
    // The counter starts at 1000, so the first new conversation is 1001. A positive id is sent
    // back unchanged without a check that it was ever given out.
    if (conversation <= 0) conversation = ++lastConversation;
    const QStringList pieces = {QStringLiteral("你好！这是本地开发服务器的示例回答。\n"),
                                QStringLiteral("你问的是“%1”。").arg(question.left(60)),
                                QStringLiteral("真实服务会在这里逐段返回 AI 的回答，"),
                                QStringLiteral("更多说明见 https://www.tolkaro.com 。")};
    // The id line ends with a line break and is sent without a delay argument. A "data:" piece has
    // a line break only where its own text does, here just the first one.
    QList<StreamStep> steps{StreamStep::chunk("session_id:" + QByteArray::number(conversation) + "\n")};
    for (const QString& piece : pieces) steps.append(StreamStep::chunk("data:" + piece.toUtf8(), 80));
    return ScriptedReply::streamed(steps);
}

}  // namespace

// The handlers capture the session by shared pointer and other values by copy, because this
// function's locals are gone when requests arrive.
void installDevServiceData(FakeService& service, const DevAccount& account) {
    auto session = std::make_shared<Session>();
    session->account = account;
    const QString self = service.host();

    // The only line offered points back at this server, so a client that picks its host from the
    // list stays here.
    service.setReply(QStringLiteral("/networkline.json"),
                     ScriptedReply::success(json::array(
                         {{{"type", 1}, {"name", "本地开发线路"}, {"host", self.toStdString()}, {"sort", 1}}})));
    service.setReply(QStringLiteral("/api"), ScriptedReply::success());
    service.setHandler(QStringLiteral("/api/language/getlist"), [](const RecordedRequest& request) {
        // Type 4 has two lists of its own, chosen by isOriginal: "1" gives the recognition
        // languages, another value or none the translation languages.
        const QString type = request.query.queryItemValue(QStringLiteral("type"));
        if (type == QLatin1String("4")) {
            return ScriptedReply::success(
                interviewLanguageList(request.query.queryItemValue(QStringLiteral("isOriginal")) == QLatin1String("1")));
        }
        const bool speechTranslation = type == QLatin1String("8");
        return ScriptedReply::success(speechTranslation ? languageList(kSpeechTranslationLanguages) : languageList());
    });
    // Both node lists give the same single local node.
    service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"), ScriptedReply::success(nodeList()));
    service.setReply(QStringLiteral("/api/SecretKey/GetList"), ScriptedReply::success(nodeList()));
    service.setReply(QStringLiteral("/api/SysConfig/GetSysSwitch"),
                     ScriptedReply::success({{"gjModel", 0}, {"huaweiOpen", 0}, {"marketPage", 0}, {"txtModel", 0}}));
    installDevBanners(service);
    service.setReply(QStringLiteral("/api/LinkUs"),
                     ScriptedReply::success(json::array({
                         {{"chatType", 0}, {"icon", ""}, {"id", 1}, {"isPic", false}, {"title", "邮箱"}, {"type", 2},
                          {"value", "support@tolkaro.com"}},
                         {{"chatType", 0}, {"icon", ""}, {"id", 2}, {"isPic", false}, {"title", "客服账号"}, {"type", 2},
                          {"value", "tolkaro-support"}},
                         {{"chatType", 0}, {"icon", ""}, {"id", 3}, {"isPic", true}, {"title", "二维码"}, {"type", 2},
                          {"value", "https://" + self.toStdString() + "/contact-qr.png"}},
                     })));
    // Announces no update: disabled, with version 0.0.0. installDevUpdateAnnouncement() uses the
    // same path for the opposite case.
    service.setReply(QStringLiteral("/api/sysversion/getversion"),
                     ScriptedReply::success({{"code", 1}, {"content", ""}, {"createTime", ""}, {"package", ""},
                                             {"version", "0.0.0"}, {"enable", false}, {"isForce", false}}));
    service.setHandler(QStringLiteral("/api/Member/GetNewCode"), [session](const RecordedRequest&) {
        // The upper bound is exclusive, so this is 1000 to 9999 and always four digits, which is
        // what the picture has room for.
        const QString digits = QString::number(QRandomGenerator::global()->bounded(1000, 10000));
        // Each code stays usable until a registration takes it. If the same number is drawn twice
        // the set holds it once, and it works once.
        session->imageCodes.insert(digits);
        // Sent as Base64 text inside the JSON reply, unlike the contact picture below, which is
        // served as a plain PNG.
        return ScriptedReply::success(pngOf(codePicture(digits)).toBase64().toStdString());
    });
    service.setHandler(QStringLiteral("/contact-qr.png"), [](const RecordedRequest&) {
        ScriptedReply picture;
        picture.contentType = "image/png";
        picture.body = pngOf(contactPicture());
        return picture;
    });
    // Codes: six digits, printed on the console instead of being sent.
    const auto sendCode = [session](const QString& key, const QString& what, const QString& to,
                                    const RecordedRequest& request) {
        // Any value counts as a passed captcha; it is not compared with what the page produced.
        if (request.query.queryItemValue(QStringLiteral("validate"), QUrl::FullyDecoded).isEmpty()) {
            return ScriptedReply::refusal(QStringLiteral("请先完成验证"));
        }
        // 100000 to 999999, so there is never a leading zero to lose.
        const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
        // Overwrites the code sent before under this key, so only the latest one works.
        session->codes.insert(key, code);
        announceCode(what, to, code);
        return ScriptedReply::success();
    };
    service.setHandler(QStringLiteral("/api/Member/sendcode"), [sendCode, session](const RecordedRequest& request) {
        const QString country = request.query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded);
        const QString mobile = request.query.queryItemValue(QStringLiteral("mobile"), QUrl::FullyDecoded);
        if (mobile.isEmpty()) return ScriptedReply::refusal(QStringLiteral("请输入手机号"));
        if (request.query.queryItemValue(QStringLiteral("validate"), QUrl::FullyDecoded).isEmpty()) {
            // Registration and recovery send codes without the captcha; such
            // a code does not sign in.
            const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
            // The prefix keeps this code apart: sign-in looks up "sms:" only, while takeSmsCode()
            // tries both. Country 86 and number 123 give "plain-sms:86123".
            session->codes.insert(QStringLiteral("plain-sms:") + country + mobile, code);
            announceCode(QStringLiteral("短信"), QStringLiteral("+") + country + QLatin1Char(' ') + mobile, code);
            return ScriptedReply::success();
        }
        // The captcha value is known to be present here, so the check inside sendCode matters for
        // e-mail only.
        return sendCode(QStringLiteral("sms:") + country + mobile, QStringLiteral("短信"),
                        QStringLiteral("+") + country + QLatin1Char(' ') + mobile, request);
    });
    service.setHandler(QStringLiteral("/api/Member/SendEmail"), [sendCode](const RecordedRequest& request) {
        // Percent escapes are fully decoded so that the key built from the address equals the one
        // sign-in builds from its JSON body.
        const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
        if (email.isEmpty()) return ScriptedReply::refusal(QStringLiteral("请输入邮箱"));
        return sendCode(QStringLiteral("email:") + email, QStringLiteral("邮件"), email, request);
    });

    service.setHandler(QStringLiteral("/api/Member/NewLogin"), [session](const RecordedRequest& request) {
        const json body = request.json.value_or(json::object());
        const QString type = jsonText(body, "type");
        // The demo account is the default owner of the token; the branches for other accounts
        // replace it.
        QString signedInAs = session->account.account;
        if (type == QLatin1String("1") || type == QLatin1String("10")) {
            // An unknown number or address becomes a new account.
            const QString account = jsonText(body, "account");
            // Type 1 is a phone number and its key includes the country, so the same number under
            // another country has its own code. Type 10 is an e-mail address.
            const QString key = type == QLatin1String("1") ? QStringLiteral("sms:") + jsonText(body, "country") + account
                                                          : QStringLiteral("email:") + account;
            const QString code = jsonText(body, "code");
            // An unknown key reads as an empty string, so an empty code has to be refused
            // explicitly or it would match.
            if (account.isEmpty() || code.isEmpty() || session->codes.value(key) != code) {
                return ScriptedReply::refusal(QStringLiteral("验证码错误或已过期"));
            }
            session->codes.remove(key);
            // A first sign-in creates the account with the id addAccount() would give. No password
            // is stored, so a password sign-in is refused until one is set by registration or
            // reset.
            if (!session->codeAccounts.contains(account)) {
                session->codeAccounts.insert(account, 20001 + int(session->codeAccounts.size()));
            }
            signedInAs = account;
        } else if (const QString account = jsonText(body, "account"); session->passwords.contains(account)) {
            // Accounts with a stored password are checked first, and only a name not found there
            // is compared with the demo account. The variable declared in the condition stays in
            // scope for that next branch.
            if (jsonText(body, "password") != session->passwords.value(account))
                return ScriptedReply::refusal(QStringLiteral("账号或密码错误"));
            signedInAs = account;
        } else if (account != session->account.account || jsonText(body, "password") != session->account.password) {
            return ScriptedReply::refusal(QStringLiteral("账号或密码错误"));
        }
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        session->tokens.insert(token);
        session->tokenAccounts.insert(token, signedInAs);
        return ScriptedReply::success({{"token", token.toStdString()}});
    });
    // Built once at installation and captured by value, so the service must know its base address
    // before this runs.
    const std::string avatar = (service.baseUrl() + QStringLiteral("/avatar.png")).toStdString();
    service.setHandler(QStringLiteral("/api/Member/getuserinfo"), [session, avatar](const RecordedRequest& request) {
        const QString token = session->tokenOf(request);
        if (token.isEmpty()) return ScriptedReply::unauthorized(false);
        const QString account = session->tokenAccounts.value(token, session->account.account);
        // Covers accounts made by code, registration or reset; what is left is the demo account.
        // An "@" marks an e-mail address, for which the mobile field stays empty; any other name
        // is reported as the mobile. The nickname ends in the last four characters of the account.
        if (session->codeAccounts.contains(account)) {
            const bool email = account.contains(QLatin1Char('@'));
            return ScriptedReply::success({{"id", session->codeAccounts.value(account)},
                                           {"account", account.toStdString()},
                                           {"nickName", ("新用户" + account.right(4)).toStdString()},
                                           {"mobile", email ? "" : account.toStdString()},
                                           {"avatar", ""},
                                           {"hasPassword", false}});
        }
        json demo = {{"id", 10001},
                     {"account", session->account.account.toStdString()},
                     {"nickName", session->account.nickName.toStdString()},
                     {"mobile", ""},
                     {"avatar", avatar},
                     {"hasPassword", true}};
        // The field is left out altogether when no variant is set, rather than sent empty.
        if (!session->account.pageVariant.isEmpty()) {
            demo["vipPageView"] = {{"name", session->account.pageVariant.toStdString()}, {"pageid", "dev"}};
        }
        return ScriptedReply::success(demo);
    });
    installDevRegistration(service, session);

    // Refused for every caller, signed in or not, since the token is not looked at.
    service.setHandler(QStringLiteral("/api/member/offuser"), [](const RecordedRequest&) {
        return ScriptedReply::refusal(QStringLiteral("演示账号不能注销"));
    });

    installDevInterpretationData(service);
    installDevAccountData(service);

    service.setHandler(QStringLiteral("/api/ai/stream"), [session](const RecordedRequest& request) {
        if (!session->signedIn(request)) return ScriptedReply::unauthorized(true);
        return interviewAnswer(request);
    });
    // Shared through a pointer because the handler captures by value; the count must carry over
    // from one request to the next.
    auto lastConversation = std::make_shared<int>(1000);
    service.setHandler(QStringLiteral("/api/Ai/StreamChat"), [session, lastConversation](const RecordedRequest& request) {
        if (!session->signedIn(request)) {
            // This refusal is written out with its own envelope and status 401 instead of using
            // unauthorized(), as the handlers around it do.
            return ScriptedReply::json({{"isSucceed", false}, {"message", "请先登录"}, {"result", nullptr}}, 401);
        }
        return chatAnswer(request, *lastConversation);
    });
    service.setHandler(QStringLiteral("/api/Ai/Tipoff"), [session](const RecordedRequest& request) {
        if (!session->signedIn(request)) return ScriptedReply::unauthorized(true);
        // The report's content is neither read nor kept.
        return ScriptedReply::success();
    });

    service.setHandler(QStringLiteral("/"), [](const RecordedRequest&) {
        ScriptedReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = kCaptchaPage;
        return page;
    });

    // The tests run from top to bottom and the first match answers. The first two compare the path
    // as sent, the later ones its lower-case form, so "/api/Ai/" and "/api/ai/" are treated alike.
    // "token" is looked for anywhere in the path before the prefixes, so such a path under
    // "/api/ai/" gets the speech service's refusal.
    service.setFallback([](const RecordedRequest& request) {
        // Text translation: POST "/translation_<from>_<to>" with "text", no envelope.
        if (request.path.startsWith(QLatin1String("/translation_"))) {
            // Takes everything after the second underscore: "/translation_en_zh-Hans" gives
            // "zh-Hans". For the text "hello" the reply is then "[zh-Hans] hello", which shows
            // both the target language and that the text arrived.
            const QString to = request.path.section(QLatin1Char('_'), 2);
            const json body = request.json.value_or(json::object());
            const std::string text = body.is_object() && body.contains("text") && body["text"].is_string()
                                         ? body["text"].get<std::string>()
                                         : std::string();
            // Appended piece by piece: GCC 12 warns (-Wrestrict, falsely) on "[" + std::string&& in release builds.
            std::string translated = "[";
            translated += to.toStdString();
            translated += "] ";
            translated += text;
            return ScriptedReply::json({{"text", text}, {"translated_text", translated}});
        }
        if (request.path.startsWith(QLatin1String("/code/client/"))) {
            ScriptedReply page;
            page.contentType = "text/html; charset=utf-8";
            page.body = kChatPage;
            return page;
        }
        const QString path = request.path.toLower();
        if (path.contains(QLatin1String("token"))) return unavailable(QStringLiteral("语音服务"));
        if (path.startsWith(QLatin1String("/api/translation/"))) return unavailable(QStringLiteral("图片和文档翻译"));
        if (path.startsWith(QLatin1String("/api/ai/"))) return unavailable(QStringLiteral("AI 服务"));
        ScriptedReply missing = ScriptedReply::refusal(
            QStringLiteral("本地开发服务器没有这个接口: %1").arg(request.path));
        // The refusal supplies the message; the status is set afterwards so that the client also
        // sees an HTTP error.
        missing.status = 404;
        return missing;
    });

    installDevTranslationData(service);
}

namespace {

// A 480 x 320 banner picture: a colour field with a lighter band, drawn here
// so the dev server needs no picture files.
QByteArray bannerPicture(QColor colour) {
    QImage image(480, 320, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    // No outline, so the shapes are plain fills. The band's corner radius of 30 is half its height
    // and makes its ends round.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(130));
    painter.drawRoundedRect(QRectF(40, 200, 400, 60), 30, 30);
    // White with an opacity of 90 out of 255, so the field's colour shows through the circle.
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QPointF(400, 80), 70, 70);
    // Painting is ended before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// Draws each banner once at installation and registers it under its own path, then registers the
// list that refers to those paths. The full addresses come from the service's base URL, which must
// be known by now.
void installDevBanners(FakeService& service) {
    struct Banner {
        int type;
        const char* name;
        const char* address;
        QColor colour;
    };
    const Banner banners[] = {
        {1, "官网", "https://www.tolkaro.com", QColor(15, 227, 189)},
        {11, "在线客服", "", QColor(76, 141, 255)},
        {3, "活动", "", QColor(255, 159, 67)},
    };
    json list = json::array();
    int number = 0;
    for (const Banner& banner : banners) {
        // Counted up before use, so the paths run from /banners/1.png in the order of the table.
        const QString path = QStringLiteral("/banners/%1.png").arg(++number);
        ScriptedReply picture;
        picture.contentType = "image/png";
        picture.body = bannerPicture(banner.colour);
        service.setReply(path, picture);
        list.push_back({{"type", banner.type},
                        {"name", banner.name},
                        {"address", banner.address},
                        {"bannerUrl", (service.baseUrl() + path).toStdString()}});
    }
    service.setReply(QStringLiteral("/api/banner/getlist"), ScriptedReply::success(list));
}

// Sets the path that installDevServiceData() also sets, so the order of the two calls matters.
// `forced` changes both the text shown and the isForce flag; the version 99.0.0 is there to be
// higher than the client's own.
void installDevUpdateAnnouncement(FakeService& service, bool forced) {
    service.setReply(QStringLiteral("/api/sysversion/getversion"),
                     ScriptedReply::success({{"code", 2},
                                             {"content", forced ? "本地开发服务器：必须更新的新版本" : "本地开发服务器：有新版本可用"},
                                             {"createTime", "2026-12-12 00:00:00"},
                                             {"package", (service.baseUrl() + "/download/tolkaro.deb").toStdString()},
                                             {"version", "99.0.0"},
                                             {"enable", true},
                                             {"isForce", forced}}));
}
