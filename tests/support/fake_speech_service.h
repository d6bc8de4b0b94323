#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QSslServer;
class QSslSocket;
class QWebSocket;
class QWebSocketServer;

// The speech service's WebSocket protocol on 127.0.0.1 over TLS (the test
// authority's certificate), for tests and the dev server. Recognition and
// translation connections answer pushed audio with scripted partial and
// final results: one phrase per `bytesPerPhrase` of audio, with partials in
// between, and a last final when the audio ends, and, when asked, nothing
// for silence; or, as the real service answers (`Script::answering`, and
// always with a test's truth of where the words are), a final over each
// sentence's words only, late, and silence answered as the service
// documents it (the dev server's way, the words found by level). Synthesis
// connections
// answer each SSML request with a tone as long as the text. Faults on
// request, answered as the service answers them: refused credentials (401 or
// 403 at the handshake), throttling (429 at the handshake, or a result whose
// status says so inside the connection), a service error (a close with 1011,
// or an error status inside the connection), results under a foreign request
// id, translations in the translation.response form, turns the service ends
// on its own (after some phrases, or as they begin), a dropped connection mid-turn, the limits of a connection's
// length and idle time, connections that take the audio and never answer,
// ends of speech given early, far past the audio, never or as no time,
// results timed past the audio or ending a little past it, results of a
// status no client knows, answers that come late, the end of the speech told
// before the finals (and the connection cut between them), and a pause
// answered or not; each connection
// may be given a behaviour of its own. It keeps, per connection, the audio
// it answered with a time, so that a test can tell what it confirmed.
class FakeSpeechService : public QObject {
    Q_OBJECT
public:
    struct Phrase {
        QString text;
        QMap<QString, QString> translations; // by target language; "[lang] text" when absent
    };
    struct Script {
        QList<Phrase> phrases{{QStringLiteral("hello world"), {}}};
        qint64 bytesPerPhrase = 16000; // half a second of audio
        int partials = 2;              // before each final
        // Silence (samples of zero) where no phrase is under way is heard and
        // answered with nothing, as the service answers a pause: the next
        // phrase's Offset is where the speech begins after it. Off, all audio
        // counts towards phrases (the demo captions a silent microphone).
        bool silenceIsNoSpeech = false;
        // Samples no louder than this are silence (a room's hum; 0: only
        // digital silence).
        int silenceAmplitude = 0;
        // A turn's end comes after a speech.endDetected that says how far
        // its audio was heard; off, turn.end alone.
        bool speechEndDetected = true;
        // With silenceIsNoSpeech, silence is answered as the service answers
        // a long pause: a final NoMatch result that covers it, once it has
        // lasted `silenceAnswerBytes`, and at the end of the audio. Off,
        // silence gets no answer of its own.
        bool silenceAnswered = false;
        qint64 silenceAnswerBytes = 5 * 32000;
        // Every phrase is named after the audio it covers ("@<its first
        // eight samples, joined by dots, -1 for each it has not>+<samples>",
        // samples read as unsigned 16-bit values), so that the same audio
        // recognised twice shows as the same words.
        bool phrasesNamedByTheirAudio = false;

        // How the finals cover the audio. Every byte: one phrase per
        // `bytesPerPhrase`, as above. As the service: each sentence's final
        // covers its words only (neither the silence before nor after it),
        // Offset and Duration in whole 10 ms from the turn's start, sent
        // once `finalAfterBytes` of audio followed the words and then
        // `answerLateMs` late, with partials on the way; silence is answered
        // with a final with nothing recognised (NoMatch; on the translation
        // path a Success with no text) for every `silenceNoMatchBytes` of it,
        // carrying its time; the end of the audio with the last finals, the
        // end of the speech and the turn's end. With `truthSentences`, the
        // words are where the test says; without, where the audio's level
        // puts them (a person's microphone on the dev server), the texts
        // then the phrases' in turn.
        enum class Answering { EveryByte, AsTheService };
        Answering answering = Answering::EveryByte;
        struct Sentence {
            qint64 wordsStart = 0; // bytes of the session's audio
            qint64 wordsEnd = 0;
            QString text;          // empty: the phrases' in turn
        };
        // The whole session's audio as the client pushes it (16 kHz, 16-bit
        // mono), and where its sentences' words are. When not empty, the
        // service answers as the service does (whatever `answering` says),
        // from this truth: a turn (or a resend on a new connection) is found
        // in the session by its first audio, and each sentence whose words it
        // carries whole gets its final; a turn whose start is not found gets
        // no answer to its audio.
        QByteArray truthAudio;
        std::vector<Sentence> truthSentences;
        // Sound that is no sentence (music, a click, a breath, what goes on
        // after the last word at the end of the audio): the service's
        // documentation does not say; answered with nothing, or with a final
        // with nothing recognised (a Success with no text on the translation
        // path) over it.
        enum class Unworded { Nothing, NoMatch };
        Unworded unworded = Unworded::Nothing;
        qint64 finalAfterBytes = 16000;          // half a second
        int answerLateMs = 300;
        qint64 silenceNoMatchBytes = 10 * 32000; // ten seconds
        bool answersAsTheService() const { return answering == Answering::AsTheService || !truthSentences.empty(); }
    };
    // Where a speech.endDetected says the speech ended.
    enum class EndDetected {
        Honest,    // at the end of what the turn heard
        Early,     // halfway through what the turn heard
        WhereTheSpeechEnded, // where its last result ended, before any pause after it
        Late,      // far past the end of the audio
        Absent,    // no speech.endDetected at all
        Malformed, // an Offset no time can be: negative, a string, a fraction
    };
    // How one connection behaves, where it differs from the script and the
    // faults: for tests that make up a service at random, connection by
    // connection.
    struct Behaviour {
        bool deaf = false;            // takes the audio, answers nothing
        qint64 dropAfterBytes = 0;    // cut (no close) once it took this much audio
        qint64 closeAfterBytes = 0;   // close (1000) at its limit once it took this much
        int endTurnAfterPhrases = 0;  // ends a turn on its own after this many finals
        bool endTurnsAtOnce = false;  // ends every turn as it begins
        EndDetected endDetected = EndDetected::Honest;
        bool resultsBeyondTheAudio = false; // result Offsets far past the audio
        // Every answer goes this long after it was due, in order: a service
        // that lags (what it still owes when the connection ends is never
        // sent).
        int answerDelayMs = 0;
        // At the end of the audio, where the speech ended goes out at once,
        // and the last finals and the turn's end this long after it; or it
        // goes out, and then the connection is cut with them never sent.
        int lastFinalsDelayMs = 0;
        bool cutAfterEndDetected = false;
        qint64 overshootSamples = 0; // finals end this many samples past the audio they cover
        QByteArray finalStatus;      // the RecognitionStatus of the finals with text (empty: Success)
        // Every phrase's partials are sent, and then its final with no words
        // (its translations empty too): the translation path's answer to
        // noise its partials took for speech. With finalStatus "NoMatch",
        // the recognition path's.
        bool finalsSayNothing = false;
        // Each turn's first audio is answered with a final with nothing
        // recognised that covers this many samples; the phrases follow it.
        int noMatchFirstSamples = 0;
        // The recogniser stops after this many finals on the connection (0:
        // before any; -1: never): no result comes after, though the end of
        // the audio is still answered with where the speech ended (at the
        // end of the audio) and the turn's end, and, with `noMatchAtTheEnd`,
        // first with a final with nothing recognised at 0 for 0.
        int stallAfterFinals = -1;
        bool noMatchAtTheEnd = false;
    };
    struct Faults {
        QStringList refusedCredentials;  // the handshake answered with `refusedStatus`
        int refusedStatus = 401;         // 401 (bad key or token) or 403 (forbidden)
        bool refuseMissingCredential = true;
        int throttleConnections = 0;     // the next handshakes answered with 429
        int serviceErrorConnections = 0; // the next connections closed with 1011
        // The code of that close: a broken service may send one no close
        // may carry (1006, which only ever describes a connection lost).
        int serviceErrorCode = 1011;
        // The next connection answers its first audio with a result of this
        // RecognitionStatus ("TooManyRequests", "Forbidden", "Error", ...).
        QByteArray failInBand;
        bool foreignResults = false;     // a final under another request id at every turn's start
        bool translationResponse = false; // translations in the translation.response form
        int endTurnAfterPhrases = 0;     // the service ends a turn after this many finals
        int ownTurnEnds = -1;            // the turns it ends so: this many, then none (-1: every one)
        // Every turn is ended as it begins (turn.start, then speech.endDetected
        // and turn.end), before any of its audio is heard.
        bool endTurnsAtOnce = false;
        double resultOffset = -1;        // when not negative, every result's Offset (1e300 and the like)
        int dropAfterPartials = -1;      // the next connection is cut after this many partials
        qint64 closeAfterBytes = 0;      // close (1000) once a connection had this much audio
        int idleTimeoutMs = 0;           // close (1000) after this long without audio
        // The idle limit counts only once a connection had this much audio:
        // a test that means the pause after its audio is not cut off earlier
        // by a start or a gap between its frames that a loaded machine drew
        // out past a short limit.
        qint64 idleAfterBytes = 0;
        // The next connections take everything they are sent and answer
        // nothing (no result, no end of a turn), as a service whose road
        // stalls once the connection is up; one that has taken the end of
        // the audio closes normally (1000) this long after it, never when
        // negative.
        int deafConnections = 0;
        int deafCloseAfterEndMs = -1;
        // Those connections still start each turn (turn.start), and then
        // answer nothing of its audio: a service whose recogniser stalls.
        bool deafStartsTurns = false;
        // The upgrade of the next connections is answered this long after
        // it came (a road that is slow to connect).
        int upgradeDelayMs = 0;
    };
    struct Hearing;
    struct Message {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
        bool binary = false;
    };
    struct Connection {
        QUrl url;
        QMap<QByteArray, QByteArray> handshakeHeaders; // lower-case names
        QString credential;
        QString kind; // "recognition", "translation", "synthesis"
        QList<Message> messages;
        QList<QByteArray> sentPaths; // what the service answered, in order
        QList<Message> sent;         // the same, whole (path, x-requestid, body), as it went out
        QByteArray audio; // audio payloads after the RIFF header, in order
        qint64 audioTaken = 0; // bytes of audio received, heard or not (a turn over, the connection hung up)
        bool riffSeen = false;
        bool audioEnded = false;
        bool closed = false;
        bool refused = false;
        bool idleClosed = false;   // the service closed it at its idle limit
        bool hungUp = false;       // the service closed it: what still comes is not heard
        bool deaf = false;         // takes what comes and answers nothing
        // The audio the service answered with a time that covers it (a final
        // result's end, or an honest end of speech), in the order answered.
        QByteArray confirmedAudio;
        qint64 answeredBytes = 0;  // of the current turn's audio, how far its times reached
        qint64 silenceFromBytes = -1; // where unanswered silence began, when it did
        std::unique_ptr<Behaviour> behaviour; // set by `arrangeConnection`
        int handshakeStatus = 101; // what the upgrade request was answered with
        int closeCode = 0;         // the client's close code, 1006 when the socket just went
        int turns = 0;             // RIFF headers seen: one a turn
        qint64 turnStartBytes = 0; // where the current turn's audio starts
        int finalsInTurn = 0;
        int finals = 0;            // on the connection
        bool inTurn = false;
        // Playing the script.
        qint64 phraseStartBytes = 0;
        int partialsSent = 0;
        QString requestId;
        // Answering as the service: what the current turn has heard and
        // still owes, and where each turn's audio began in the session's
        // (the test's truth; -1 where it was not found).
        std::shared_ptr<Hearing> hearing;
        QList<qint64> turnsInTruth;
        QPointer<QWebSocket> socket;
        QObject* idleTimer = nullptr;
    };

    explicit FakeSpeechService(QObject* parent = nullptr);
    ~FakeSpeechService() override;

    bool listen(quint16 port = 0);
    void stopListening();
    quint16 port() const;
    QString host() const; // "127.0.0.1:<port>", the form of the host override

    Script script;
    Faults faults;
    // When set, called for every connection the service takes (not refused),
    // with its number: it may give the connection a behaviour of its own.
    std::function<void(std::size_t, Connection&)> arrangeConnection;
    int synthesisMsPerChar = 20;

    std::size_t connectionCount() const { return connections_.size(); }
    Connection& connection(std::size_t index) { return *connections_.at(index); }
    Connection& lastConnection() { return *connections_.back(); }
    // Every connection's pushed audio, in the order received.
    qint64 audioBytes() const;
    int phrasesSent() const { return phraseIndex_; }
    // Closes every open connection from the server's side.
    void closeAll(int code, const QString& reason);
    // Cuts every open connection without a close, as a lost network does.
    void dropAll();

    // Helpers for tests: the texts of one connection's text messages with
    // the given path.
    QList<Message> messagesWithPath(const Connection& connection, const QByteArray& path) const;

signals:
    void connectionOpened();
    void messageReceived();

private:
    void acceptTls();
    void readUpgrade(QSslSocket* socket);
    void accept();
    Connection& describe(const QUrl& url, const QMap<QByteArray, QByteArray>& headers);
    void onText(Connection& c, const QString& text);
    void onBinary(Connection& c, const QByteArray& frame);
    void onAudio(Connection& c, const QByteArray& payload);
    void sendResult(Connection& c, bool final);
    // A result with text, in the form of the connection's kind.
    void sendPhrase(Connection& c, bool final, qint64 offsetTicks, qint64 durationTicks, const QString& text,
                    const std::function<QString(const QString&)>& translate);
    // A final with nothing recognised: NoMatch, or on the translation path
    // a Success with no text.
    void sendNothingRecognised(Connection& c, qint64 from, qint64 to);
    // Answering as the service.
    void hearOn(Connection& c);
    void hearTheEnd(Connection& c);
    bool locateInTruth(Connection& c, Hearing& h);
    void answerLate(Connection& c, std::function<void()> act);
    struct TruthPlan;
    const TruthPlan& truthPlan();
    void endTurn(Connection& c);
    void sendEndDetected(Connection& c);
    void answered(Connection& c, qint64 turnBytes);
    bool endsTurnAfter(Connection& c) const;
    bool stalled(const Connection& c) const;
    void applyLimits(Connection& c);
    void closeConnection(QWebSocket* socket, int code, const QString& reason);
    void answerSilence(Connection& c);
    void synthesise(Connection& c, const Message& ssml);
    void sendText(Connection& c, const QByteArray& path, const QByteArray& body, const QString& requestId = {});
    // Runs `act` now, or after the connection's answer delay.
    void answer(Connection& c, std::function<void()> act);
    void startTurn(Connection& c, const Message& riff);
    void armIdle(Connection& c);
    QString phraseText(int index) const;
    QString translationOf(int index, const QString& language) const;

    QSslServer* tls_;
    QWebSocketServer* server_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int phraseIndex_ = 0;
    int heardPhrases_ = 0; // answering as the service: the phrases' texts given out
    std::shared_ptr<TruthPlan> truthPlan_;
    int malformedCount_ = 0;
};
