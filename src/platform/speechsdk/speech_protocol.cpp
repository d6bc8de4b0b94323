/*
 * Builds the messages sent to the speech service and reads those that come back, as functions over
 * bytes and JSON that do no network work themselves. sessionUrl and handshakeRequest describe the
 * connection; the body functions make JSON that textMessage can wrap, and audio is framed by
 * audioMessage or AudioFramer. Incoming frames go through parseText or parseBinary, which share
 * parseHeaders, and a body under a path isResultPath accepts can go to parseResult. Close codes,
 * handshake errors and result statuses all become a Fault, which faultCode and faultText put into
 * words. AudioFramer alone keeps state that changes between calls.
 */
#include "platform/speechsdk/speech_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace speech::protocol {

namespace {

// Chosen by the start of the region's name, whatever its case: "ChinaEast2" gives .azure.cn,
// "usgovvirginia" gives .azure.us, and any other name, an empty one included, gives
// .microsoft.com.
QString hostSuffix(const QString& region) {
    const QString lower = region.toLower();
    if (lower.startsWith(QLatin1String("china")))
        return QStringLiteral(".azure.cn");
    if (lower.startsWith(QLatin1String("usgov")))
        return QStringLiteral(".azure.us");
    return QStringLiteral(".microsoft.com");
}

// Ends after the last header's line break, without the blank line that closes a header block:
// textMessage adds that itself, while audioMessage states the block's length instead.
QByteArray headerBlock(const QByteArray& path, const QString& requestId, const QByteArray& contentType) {
    QByteArray headers;
    headers += "Path: " + path + "\r\n";
    headers += "X-RequestId: " + requestId.toLatin1() + "\r\n";
    headers += "X-Timestamp: " + timestamp() + "\r\n";
    if (!contentType.isEmpty())
        headers += "Content-Type: " + contentType + "\r\n";
    return headers;
}

// Splits at the line feed and trims, so lines may end in CRLF or LF alone. Names are stored in
// lower case, which is why the lookup below asks for "path". A line without a colon, or with
// nothing before it, fails the whole block, and so does a missing or empty path; headers read
// before the failure stay in out.
bool parseHeaders(const QByteArray& block, Message* out) {
    for (const QByteArray& line : block.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const int colon = trimmed.indexOf(':');
        // Only the first colon divides name from value, so a timestamp such as 02:37:18 stays
        // whole in the value.
        if (colon <= 0)
            return false;
        out->headers.insert(trimmed.left(colon).trimmed().toLower(), trimmed.mid(colon + 1).trimmed());
    }
    out->path = out->headers.value("path").toLower();
    return !out->path.isEmpty();
}

// The failure reason is written only when the status is "Error"; otherwise *failure is left as it
// was. The list is returned in either case, and is empty when the field is missing or not an
// array.
QJsonArray translationList(const QJsonObject& translation, QString* failure) {
    if (translation.value(QStringLiteral("TranslationStatus")).toString() == QLatin1String("Error") && failure)
        *failure = translation.value(QStringLiteral("FailureReason")).toString();
    return translation.value(QStringLiteral("Translations")).toArray();
}

// parseResult calls this only for a status that statusOf has put under Error, so the last line
// answers for the plain "Error". A new error name must be added to statusOf first, or it never
// gets here.
Fault faultOfStatus(const QString& status) {
    if (status == QLatin1String("TooManyRequests") || status == QLatin1String("Forbidden"))
        return Fault::Throttled; // a rate limit, or a free key that ran out of quota
    if (status == QLatin1String("BadRequest"))
        return Fault::BadRequest;
    return Fault::ServiceError;
}

// A time field: absent is 0; anything but a whole number of ticks in
// [0, kMaxTicks] breaks the protocol.
bool readTicks(const QJsonObject& object, const QString& name, qint64* out, QString* error) {
    const QJsonValue value = object.value(name);
    *out = 0;
    if (value.isUndefined() || value.isNull())
        return true;
    // The default of -1 makes a value of the wrong type fail the range test as well. The range is
    // tested before the cast, since converting a double that does not fit a qint64 is undefined.
    // 15000000 passes; 1.5, -3 and "12" in quotes set the error and leave *out at 0.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || !(number >= 0) || number > double(kMaxTicks) || number != std::trunc(number)) {
        *error = QStringLiteral("%1 out of range").arg(name);
        return false;
    }
    *out = qint64(number);
    return true;
}

QJsonObject osContext() {
    // What the machine says it is, as the service's clients report it.
    QString name = QSysInfo::productType();
    // An empty or "unknown" answer is replaced by the kernel's, for the name and the version
    // separately, so one may come from the distribution and the other from the kernel.
    if (name.isEmpty() || name == QLatin1String("unknown"))
        name = QSysInfo::kernelType();
    QString version = QSysInfo::productVersion();
    if (version.isEmpty() || version == QLatin1String("unknown"))
        version = QSysInfo::kernelVersion();
    return QJsonObject{{QStringLiteral("platform"), QStringLiteral("Linux")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("version"), version}};
}

QJsonObject systemContext() {
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("SpeechSDK")},
                       {QStringLiteral("version"), QStringLiteral("1.0.0")},
                       {QStringLiteral("build"), QStringLiteral("Tolkaro")},
                       {QStringLiteral("lang"), QStringLiteral("C++")}};
}

// An empty status counts as Success, so a message without a RecognitionStatus field is taken as a
// good result. A name not listed here becomes Other rather than Error, and so gets no fault in
// parseResult.
Result::Status statusOf(const QString& status) {
    if (status.isEmpty() || status == QLatin1String("Success"))
        return Result::Status::Success;
    if (status == QLatin1String("NoMatch") || status == QLatin1String("InitialSilenceTimeout") ||
        status == QLatin1String("BabbleTimeout"))
        return Result::Status::NoMatch;
    if (status == QLatin1String("EndOfDictation"))
        return Result::Status::EndOfDictation;
    if (status == QLatin1String("Error") || status == QLatin1String("BadRequest") ||
        status == QLatin1String("Forbidden") || status == QLatin1String("TooManyRequests"))
        return Result::Status::Error;
    return Result::Status::Other;
}

} // namespace

// An override replaces only the host; the path and the query still follow from the kind of
// session. Without one, region "chinaeast2" and a synthesis session give the host labels
// chinaeast2, tts and speech before the suffix.
QUrl sessionUrl(SessionKind kind, const QString& region, const QString& hostOverride, const QString& language,
                const QStringList& targets) {
    const QString service = kind == SessionKind::Synthesis ? QStringLiteral("tts") : QStringLiteral("stt");
    const QString host =
        hostOverride.isEmpty() ? QStringLiteral("%1.%2.speech%3").arg(region, service, hostSuffix(region)) : hostOverride;
    QUrl url(QStringLiteral("wss://") + host);
    QUrlQuery query;
    switch (kind) {
    case SessionKind::Recognition:
        url.setPath(QStringLiteral("/speech/recognition/conversation/cognitiveservices/v1"));
        // Recognition leaves the language out when it is empty, whereas a translation session
        // sends "from" even without a value.
        if (!language.isEmpty())
            query.addQueryItem(QStringLiteral("language"), language);
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("simple"));
        break;
    case SessionKind::Translation:
        url.setPath(QStringLiteral("/stt/speech/universal/v2"));
        query.addQueryItem(QStringLiteral("from"), language);
        // All targets travel in one item: de and fr become "de,fr".
        query.addQueryItem(QStringLiteral("to"), targets.join(QLatin1Char(',')));
        query.addQueryItem(QStringLiteral("scenario"), QStringLiteral("conversation"));
        break;
    case SessionKind::Synthesis:
        url.setPath(QStringLiteral("/tts/cognitiveservices/websocket/v1"));
        break;
    }
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// Accepts three parts of base64url letters joined by dots, the shape of a JWT; the last part, the
// signature, may be empty. A key without dots does not match. Only the shape is tested, not what
// the parts hold.
bool looksLikeAuthorizationToken(const QString& credential) {
    static const QRegularExpression jwt(QStringLiteral("^[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*$"));
    return jwt.match(credential).hasMatch();
}

// Allows printable ASCII and the tab. A line break in a header value would end the header early,
// so it is refused with the other control characters. As each allowed character is one byte in
// UTF-8, comparing size() with a limit in bytes is exact when the rest passes.
bool isSendableCredential(const QString& credential) {
    if (credential.isEmpty() || credential.size() > kMaxCredentialBytes)
        return false;
    return std::all_of(credential.begin(), credential.end(),
                       [](QChar c) { return (c >= u' ' && c <= u'~') || c == u'\t'; });
}

QNetworkRequest handshakeRequest(const QUrl& url, const QString& credential, bool subscriptionKey,
                                 const QString& connectionId) {
    QNetworkRequest request(url);
    // A credential that cannot be sent is left out and the request is still returned, so a caller
    // that wants to stop there must ask isSendableCredential itself.
    if (isSendableCredential(credential)) {
        // The shape can overrule the flag in one direction: a credential marked as a token but not
        // shaped like one goes out as a key, while one marked as a key is never sent as a bearer
        // token.
        if (subscriptionKey || !looksLikeAuthorizationToken(credential))
            request.setRawHeader("Ocp-Apim-Subscription-Key", credential.toUtf8());
        else
            request.setRawHeader("Authorization", "Bearer " + credential.toUtf8());
    }
    request.setRawHeader("X-ConnectionId", connectionId.toLatin1());
    return request;
}

// Id128 leaves out braces and dashes, so an id is 32 hexadecimal digits, here in upper case.
QString newId() {
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

// Converted to UTC first, since the Z at the end is a literal that claims UTC. The form is the one
// AudioFramer::writeTimestamp writes by hand.
QByteArray timestamp(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1();
}

// The header block already ends in CRLF, so one more makes the blank line at which parseText
// divides headers from body.
QByteArray textMessage(const QByteArray& path, const QString& requestId, const QByteArray& contentType,
                       const QByteArray& body) {
    return headerBlock(path, requestId, contentType) + "\r\n" + body;
}

// A binary frame is two bytes of header length, the headers, then the payload, with no blank line
// between. With riff set the frame also names its content type, for a payload that begins with a
// riffHeader.
QByteArray audioMessage(const QString& requestId, const QByteArray& payload, bool riff) {
    const QByteArray headers = headerBlock("audio", requestId, riff ? QByteArray("audio/x-wav") : QByteArray());
    QByteArray frame;
    frame.reserve(2 + headers.size() + payload.size());
    // High byte first: 300 bytes of headers give 1 and 44, as 1 * 256 + 44 = 300. Two bytes can
    // state at most 65535. parseBinary reads the length the same way.
    frame.append(char((headers.size() >> 8) & 0xff));
    frame.append(char(headers.size() & 0xff));
    frame.append(headers);
    frame.append(payload);
    return frame;
}

// 44 bytes, with numbers written low byte first as RIFF requires. The two sizes, after "RIFF" and
// after "data", are left 0, as nothing here knows how long the audio will be. The rates depend on
// each other: 16000 samples of 2 bytes make 32000 bytes a second, so a change to one field needs
// the others changed too.
QByteArray riffHeader() {
    QByteArray header;
    auto put32 = [&header](quint32 value) {
        for (int i = 0; i < 4; ++i)
            header.append(char((value >> (8 * i)) & 0xff));
    };
    auto put16 = [&header](quint16 value) {
        header.append(char(value & 0xff));
        header.append(char((value >> 8) & 0xff));
    };
    header.append("RIFF");
    put32(0);
    header.append("WAVEfmt ");
    put32(16);
    put16(1);     // PCM
    put16(1);     // mono
    put32(16000); // samples a second
    put32(32000); // bytes a second
    put16(2);     // block align
    put16(16);    // bits a sample
    header.append("data");
    put32(0);
    return header;
}

AudioFramer::AudioFramer(const QString& requestId) { reset(requestId); }

// Builds once what the frames of one request have in common, in the layout of audioMessage without
// a content type, so that write only copies it and fills in the time. Call it again when the
// request id changes.
void AudioFramer::reset(const QString& requestId) {
    QByteArray headers = "Path: audio\r\nX-RequestId: " + requestId.toLatin1() + "\r\nX-Timestamp: ";
    // The 2 stands for the length bytes put in front later. With an id of 32 characters the
    // headers so far are 73 bytes, so the time starts at 75; with the 24 placeholder characters
    // and CRLF the headers come to 99 bytes and the prefix to 101. The placeholder must be as long
    // as what writeTimestamp writes, or the stated length would be wrong.
    timestampAt_ = 2 + int(headers.size());
    headers += QByteArray(24, '0') + "\r\n";
    prefix_.clear();
    prefix_.append(char((headers.size() >> 8) & 0xff));
    prefix_.append(char(headers.size() & 0xff));
    prefix_.append(headers);
}

// "2026-12-13T02:37:18.867Z" into 24 bytes at `out`, without allocating.
void AudioFramer::writeTimestamp(char* out) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The calendar part is worked out again only when the second changes, and frames within the
    // same second reuse it. The cache is updated without a lock, so one framer must not be writing
    // on two threads at once.
    if (now.tv_sec != cachedSecond_) {
        std::tm parts{};
        ::gmtime_r(&now.tv_sec, &parts);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        std::memcpy(cachedDate_, buffer, sizeof cachedDate_);
        cachedSecond_ = now.tv_sec;
    }
    // The cached part runs up to and including the dot, positions 0 to 19; the milliseconds take
    // 20 to 22 and the Z takes 23. For 867 the digits come from 867 / 100 = 8, 86 % 10 = 6 and 867
    // % 10 = 7.
    std::memcpy(out, cachedDate_, sizeof cachedDate_);
    const int ms = int(now.tv_nsec / 1'000'000);
    out[20] = char('0' + ms / 100);
    out[21] = char('0' + ms / 10 % 10);
    out[22] = char('0' + ms % 10);
    out[23] = 'Z';
}

// The caller provides the room: out must hold the prefix and size bytes more, which is also the
// count returned. Nothing here checks it.
std::size_t AudioFramer::write(char* out, const char* payload, std::size_t size) {
    std::memcpy(out, prefix_.constData(), std::size_t(prefix_.size()));
    // Comes after the prefix is copied, as it overwrites the placeholder zeros in that copy;
    // prefix_ itself stays unchanged for the next frame.
    writeTimestamp(out + timestampAt_);
    // With no payload the copy is skipped, so payload may be null when size is 0; the frame then
    // holds headers only.
    if (size)
        std::memcpy(out + prefix_.size(), payload, size);
    return std::size_t(prefix_.size()) + size;
}

// Divides at the first blank line, so later ones belong to the body. A frame without any is taken
// as headers alone, with an empty body. On failure out may still hold the body and some headers.
bool parseText(const QByteArray& frame, Message* out) {
    *out = Message{};
    const int split = frame.indexOf("\r\n\r\n");
    const QByteArray block = split < 0 ? frame : frame.left(split);
    if (split >= 0)
        out->body = frame.mid(split + 4);
    return parseHeaders(block, out);
}

namespace {
// As QByteArray::trimmed() trims.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
QByteArrayView trimmedView(QByteArrayView text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}
} // namespace

// Reads the same layout as parseText but works on views and picks out only the path and the
// request id, building no list of headers. The path keeps its letters as sent, where parseHeaders
// lowers them, so compare it without regard to case. A malformed line after the path still makes
// the whole frame fail.
bool peekText(QByteArrayView frame, TextHead* out) {
    *out = TextHead{};
    const qsizetype split = frame.indexOf(QByteArrayView("\r\n\r\n"));
    const QByteArrayView block = split < 0 ? frame : frame.first(split);
    if (split >= 0)
        out->body = frame.sliced(split + 4);
    bool hasPath = false;
    // The last line has no line feed: end is then the block's size, and at moves one past it,
    // which ends the loop. With at equal to the size the line is empty and skipped, so an empty
    // block takes one harmless turn.
    for (qsizetype at = 0; at <= block.size();) {
        qsizetype end = block.indexOf('\n', at);
        if (end < 0)
            end = block.size();
        const QByteArrayView line = trimmedView(block.sliced(at, end - at));
        at = end + 1;
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArrayView name = trimmedView(line.first(colon));
        const QByteArrayView value = trimmedView(line.sliced(colon + 1));
        // Of a header given twice, the last counts.
        if (name.compare("path", Qt::CaseInsensitive) == 0) {
            out->path = value;
            hasPath = true;
        } else if (name.compare("x-requestid", Qt::CaseInsensitive) == 0) {
            out->requestId = value;
        }
    }
    return hasPath && !out->path.isEmpty();
}

// Headers are bounded by the stated length, not by a blank line. A frame too short for its length
// bytes or for the headers they announce is refused; one that ends right after its headers is
// accepted with an empty body.
bool parseBinary(const QByteArray& frame, Message* out) {
    *out = Message{};
    out->binary = true;
    if (frame.size() < 2)
        return false;
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise turn negative
    // and spoil the sum. Bytes 0 and 99 give 99, so the body starts at 101.
    const int length = (uchar(frame[0]) << 8) | uchar(frame[1]);
    if (frame.size() < 2 + length)
        return false;
    out->body = frame.mid(2 + length);
    return parseHeaders(frame.mid(2, length), out);
}

// Describes the same audio format as riffHeader: 16 bits, one channel, 16000 samples a second. The
// flag changes only how the source is named, so a change of format has to be made in both places.
QByteArray speechConfigBody(bool microphone) {
    const QJsonObject source{
        {QStringLiteral("bitspersample"), 16},
        {QStringLiteral("channelcount"), 1},
        {QStringLiteral("connectivity"), QStringLiteral("Unknown")},
        {QStringLiteral("manufacturer"), QStringLiteral("Speech SDK")},
        {QStringLiteral("model"), microphone ? QStringLiteral("Microphone") : QStringLiteral("PushStream")},
        {QStringLiteral("samplerate"), 16000},
        {QStringLiteral("type"), microphone ? QStringLiteral("Microphones") : QStringLiteral("Stream")},
    };
    const QJsonObject context{
        {QStringLiteral("system"), systemContext()},
        {QStringLiteral("os"), osContext()},
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("source"), source}}},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("context"), context},
                                     {QStringLiteral("recognition"), QStringLiteral("conversation")}})
        .toJson(QJsonDocument::Compact);
}

QByteArray synthesisConfigBody() {
    const QJsonObject context{{QStringLiteral("system"), systemContext()}, {QStringLiteral("os"), osContext()}};
    return QJsonDocument(QJsonObject{{QStringLiteral("context"), context}}).toJson(QJsonDocument::Compact);
}

// Recognition sends just the phrase detection and output settings. Translation adds the target
// languages, asks for interim results, and has the detector translate both interim and finished
// phrases.
QByteArray speechContextBody(SessionKind kind, const QString& language, const QStringList& targets) {
    QJsonObject detection{{QStringLiteral("enrichment"), QJsonObject()}};
    if (!language.isEmpty())
        detection.insert(QStringLiteral("language"), language);
    QJsonObject context;
    if (kind == SessionKind::Translation) {
        // The translation endpoint is shared by several scenarios: it is told
        // which one; the recognition address already says "conversation".
        detection.insert(QStringLiteral("mode"), QStringLiteral("Conversation"));
        const QJsonObject translate{{QStringLiteral("action"), QStringLiteral("Translate")}};
        detection.insert(QStringLiteral("onSuccess"), translate);
        detection.insert(QStringLiteral("onInterim"), translate);
        const QJsonObject none{{QStringLiteral("action"), QStringLiteral("None")}};
        context.insert(QStringLiteral("translation"),
                       QJsonObject{{QStringLiteral("onPassthrough"), none},
                                   {QStringLiteral("onSuccess"), none},
                                   {QStringLiteral("output"),
                                    QJsonObject{{QStringLiteral("includePassThroughResults"), true},
                                                {QStringLiteral("interimResults"),
                                                 QJsonObject{{QStringLiteral("mode"), QStringLiteral("Always")}}}}},
                                   {QStringLiteral("targetLanguages"), QJsonArray::fromStringList(targets)}});
    }
    // Inserting copies the object as it stands, so this has to follow the additions made to
    // detection above; later ones would not reach the message.
    context.insert(QStringLiteral("phraseDetection"), detection);
    context.insert(QStringLiteral("phraseOutput"), QJsonObject());
    return QJsonDocument(context).toJson(QJsonDocument::Compact);
}

QByteArray synthesisContextBody(int outputFormat) {
    // 15 is raw 16 kHz 16-bit mono PCM, which is also what we play for the
    // default format: the player takes PCM.
    Q_UNUSED(outputFormat);
    // Of these options only the end of the session is asked for; the others are turned off.
    const QJsonObject metadata{{QStringLiteral("bookmarkEnabled"), false},
                               {QStringLiteral("punctuationBoundaryEnabled"), QStringLiteral("false")},
                               {QStringLiteral("sentenceBoundaryEnabled"), QStringLiteral("false")},
                               {QStringLiteral("sessionEndEnabled"), true},
                               {QStringLiteral("visemeEnabled"), false},
                               {QStringLiteral("wordBoundaryEnabled"), QStringLiteral("false")}};
    const QJsonObject synthesis{
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("metadataOptions"), metadata},
                                              {QStringLiteral("outputFormat"), QStringLiteral("raw-16khz-16bit-mono-pcm")}}},
        {QStringLiteral("language"), QJsonObject{{QStringLiteral("autoDetection"), false}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("synthesis"), synthesis}}).toJson(QJsonDocument::Compact);
}

// The match is exact, in case and in region: "de-DE" finds a voice, "de" and "de-AT" do not. With
// no match the result is an empty string, on which ssmlForText leaves the voice element out.
QString defaultVoiceFor(const QString& language) {
    static const QMap<QString, QString> voices{
        {QStringLiteral("ar-SA"), QStringLiteral("ar-SA-HamedNeural")},
        {QStringLiteral("de-DE"), QStringLiteral("de-DE-KatjaNeural")},
        {QStringLiteral("en-GB"), QStringLiteral("en-GB-LibbyNeural")},
        {QStringLiteral("en-US"), QStringLiteral("en-US-AvaMultilingualNeural")},
        {QStringLiteral("es-ES"), QStringLiteral("es-ES-AlvaroNeural")},
        {QStringLiteral("fr-FR"), QStringLiteral("fr-FR-DeniseNeural")},
        {QStringLiteral("hi-IN"), QStringLiteral("hi-IN-MadhurNeural")},
        {QStringLiteral("id-ID"), QStringLiteral("id-ID-ArdiNeural")},
        {QStringLiteral("it-IT"), QStringLiteral("it-IT-IsabellaNeural")},
        {QStringLiteral("ja-JP"), QStringLiteral("ja-JP-NanamiNeural")},
        {QStringLiteral("ko-KR"), QStringLiteral("ko-KR-SunHiNeural")},
        {QStringLiteral("ms-MY"), QStringLiteral("ms-MY-OsmanNeural")},
        {QStringLiteral("nl-NL"), QStringLiteral("nl-NL-ColetteNeural")},
        {QStringLiteral("pl-PL"), QStringLiteral("pl-PL-AgnieszkaNeural")},
        {QStringLiteral("pt-BR"), QStringLiteral("pt-BR-FranciscaNeural")},
        {QStringLiteral("pt-PT"), QStringLiteral("pt-PT-DuarteNeural")},
        {QStringLiteral("ru-RU"), QStringLiteral("ru-RU-SvetlanaNeural")},
        {QStringLiteral("th-TH"), QStringLiteral("th-TH-PremwadeeNeural")},
        {QStringLiteral("tr-TR"), QStringLiteral("tr-TR-AhmetNeural")},
        {QStringLiteral("vi-VN"), QStringLiteral("vi-VN-HoaiMyNeural")},
        {QStringLiteral("zh-CN"), QStringLiteral("zh-CN-XiaoxiaoNeural")},
        {QStringLiteral("zh-HK"), QStringLiteral("zh-HK-HiuMaanNeural")},
        {QStringLiteral("zh-TW"), QStringLiteral("zh-TW-HsiaoChenNeural")},
    };
    return voices.value(language);
}

// An empty language becomes en-US, and that choice also decides the default voice. A voice given
// by the caller is used without checking that it belongs to the language.
QByteArray ssmlForText(const QString& text, const QString& voice, const QString& language) {
    const QString lang = language.isEmpty() ? QStringLiteral("en-US") : language;
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone, so it is handled here. It must come second: done
    // first, the ampersand of its entity would itself be escaped and the apostrophe would be read
    // out as text.
    escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    const QString chosen = voice.isEmpty() ? defaultVoiceFor(lang) : voice;
    QString inner = escaped;
    // Both values go into one arg call, which fills the places in a single pass. With two calls in
    // a row, a "%2" within the first value would be taken for a place to fill. The same holds for
    // the outer element below.
    if (!chosen.isEmpty())
        inner = QStringLiteral("<voice name='%1'>%2</voice>").arg(chosen.toHtmlEscaped(), escaped);
    return QStringLiteral("<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' "
                          "xmlns:mstts='http://www.w3.org/2001/mstts' xmlns:emo='http://www.w3.org/2009/10/emotionml' "
                          "xml:lang='%1'>%2</speak>")
        .arg(lang.toHtmlEscaped(), inner)
        .toUtf8();
}

// Compares exact lower-case names, which suits a path from parseHeaders; one from peekText has to
// be lowered first.
bool isResultPath(const QByteArray& path) {
    return path == "speech.hypothesis" || path == "speech.phrase" || path == "translation.hypothesis" ||
           path == "translation.phrase" || path == "translation.response";
}

// False means the message could not be used: protocolError then says why if a time field was at
// fault, and is empty for bad JSON or a missing speech part. A failure reported by the service is
// not false: the result comes back true, with its status, fault and failure filled in.
bool parseResult(const QByteArray& path, const QByteArray& body, Result* out) {
    *out = Result{};
    QJsonParseError error{};
    // Qt's parser refuses nesting beyond 1024 levels, which bounds both the
    // tree a message can build and the recursion over it.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QJsonObject object = document.object();
    QJsonObject translation;
    if (path == "translation.response") {
        // The speech part is nested; the translation fields sit beside it.
        const bool phrase = object.contains(QStringLiteral("SpeechPhrase"));
        const QJsonObject speech =
            object.value(phrase ? QStringLiteral("SpeechPhrase") : QStringLiteral("SpeechHypothesis")).toObject();
        if (speech.isEmpty())
            return false;
        // The outer object is kept before object is replaced by the nested one. From here on the
        // times and the status are read from the speech part, and the translations from the outer
        // object.
        translation = object;
        object = speech;
        out->final = phrase;
        out->text = object.value(phrase ? QStringLiteral("DisplayText") : QStringLiteral("Text")).toString();
    } else {
        // The other paths tell by their name whether the phrase is finished. Only speech.phrase
        // has its text in DisplayText; translation.phrase, though final too, is read from Text
        // like the hypotheses.
        out->final = path.endsWith(".phrase");
        translation = object.value(QStringLiteral("Translation")).toObject();
        out->text = object.value(path == "speech.phrase" ? QStringLiteral("DisplayText") : QStringLiteral("Text")).toString();
    }
    if (!readTicks(object, QStringLiteral("Offset"), &out->offsetTicks, &out->protocolError) ||
        !readTicks(object, QStringLiteral("Duration"), &out->durationTicks, &out->protocolError))
        return false;
    // Each field may be in range by itself while the end of the phrase is not, so the sum is
    // tested as well.
    if (out->offsetTicks + out->durationTicks > kMaxTicks) {
        out->protocolError = QStringLiteral("Offset+Duration out of range");
        return false;
    }
    const QString status = object.value(QStringLiteral("RecognitionStatus")).toString();
    out->status = statusOf(status);
    out->statusName = status;
    if (out->status == Result::Status::Error)
        out->fault = faultOfStatus(status);
    if (path.startsWith("translation.")) {
        const QJsonArray list = translationList(translation, &out->failure);
        for (const QJsonValue& entry : list) {
            const QJsonObject item = entry.toObject();
            QJsonValue text = item.value(QStringLiteral("Text"));
            // Falls back only when Text is absent; a Text that is present but null or empty is
            // kept as it is. toVariant then lets the receiver tell a missing or null text from an
            // empty string.
            if (text.isUndefined())
                text = item.value(QStringLiteral("DisplayText"));
            out->translations.append({item.value(QStringLiteral("Language")).toString(), text.toVariant()});
        }
    }
    return true;
}

// The code decides first, and the reason is read only for codes not listed. So 1011 with "Quota
// exceeded" is Throttled and 1011 with another reason is ServiceError, while 1008 stays Refused
// whatever its reason says.
Fault classifyClose(int closeCode, const QString& reason) {
    switch (closeCode) {
    case 1000:
    case 1001:
    case 1005: return Fault::Limit; // a close without a code, as the service closes at its limits

    // By the WebSocket standard 1006 is never sent by the other side; it is reported locally when
    // the connection ends without a close frame.
    case 1006: return Fault::Dropped;
    case 1007: return Fault::BadRequest;
    case 1008:
    case 4401:
    case 4403: return Fault::Refused;
    case 1013:
    case 4429: return Fault::Throttled;
    default: break;
    }
    if (reason.contains(QLatin1String("quota"), Qt::CaseInsensitive) ||
        reason.contains(QLatin1String("too many"), Qt::CaseInsensitive))
        return Fault::Throttled;
    return Fault::ServiceError;
}

Fault classifyHandshakeError(const QString& errorString) {
    // The socket names the HTTP status of a refused upgrade; without one, the
    // service was never reached.
    static const QRegularExpression status(QStringLiteral("status code:?\\s*(\\d{3})|\\b(40[13]|429)\\b"));
    // The first form takes any three digits after "status code", the second only a bare 401, 403
    // or 429. So "status code: 503" gives ServiceError and a lone 403 gives Refused, but a lone
    // 503 does not match and counts as Unreachable.
    const auto match = status.match(errorString);
    if (!match.hasMatch())
        return Fault::Unreachable;
    // Only one of the two groups is filled, depending on which form matched.
    const int code = (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt();
    if (code == 401 || code == 403)
        return Fault::Refused;
    if (code == 429)
        return Fault::Throttled;
    if (code == 400)
        return Fault::BadRequest;
    return Fault::ServiceError;
}

// Several faults share a code, so the code cannot be turned back into a Fault: a Limit reads as
// NoError, and Dropped and Unreachable are both ConnectionFailure. There is no default case, which
// lets a compiler warn when a new Fault is not handled.
QString faultCode(Fault fault) {
    switch (fault) {
    case Fault::None:
    case Fault::Limit: return QStringLiteral("NoError");
    case Fault::Refused: return QStringLiteral("AuthenticationFailure");
    case Fault::Throttled: return QStringLiteral("TooManyRequests");
    case Fault::ServiceError: return QStringLiteral("ServiceError");
    case Fault::BadRequest: return QStringLiteral("BadRequestParameters");
    case Fault::Dropped:
    case Fault::Unreachable: return QStringLiteral("ConnectionFailure");
    case Fault::NotAnswering: return QStringLiteral("ServiceTimeout");
    case Fault::NotRecognised: return QStringLiteral("SpeechNotRecognized");
    }
    return {};
}

// None and Limit give an empty text even when there is a detail, so an empty result means there is
// nothing to show. For the others the detail, if any, follows the message in brackets, unchanged.
QString faultText(Fault fault, const QString& detail) {
    QString text;
    switch (fault) {
    case Fault::None:
    case Fault::Limit: return {};
    case Fault::Refused: text = QStringLiteral("语音服务拒绝了密钥，请检查密钥与区域"); break;
    case Fault::Throttled: text = QStringLiteral("语音服务请求过多或额度已用完，请稍后再试"); break;
    case Fault::ServiceError: text = QStringLiteral("语音服务出错"); break;
    case Fault::BadRequest: text = QStringLiteral("语音服务不接受这次请求的参数"); break;
    case Fault::Dropped: text = QStringLiteral("与语音服务的连接已断开"); break;
    case Fault::Unreachable: text = QStringLiteral("无法连接语音服务，请检查网络"); break;
    case Fault::NotAnswering: text = QStringLiteral("语音服务没有响应"); break;
    case Fault::NotRecognised: text = QStringLiteral("语音服务没有识别出全部语音"); break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace speech::protocol
