// Runs the speech service's JavaScript client against a host (the fake speech
// service) and prints what it receives, one line each:
//   node reference_client.js <host:port> <recognition|translation|synthesis> <key> [frames] [until-closed]
// With "until-closed" the audio ends only once the service has closed the
// connection (its idle limit after the audio), however long that takes.
// Trust for the fake's certificate comes from NODE_EXTRA_CA_CERTS.
const path = require("path");
const sdkDir = process.env.TOLKARO_SPEECH_REFERENCE_SDK ||
    path.join(__dirname, "node_modules", "microsoft-cognitiveservices-speech-sdk");
const sdk = require(sdkDir);

const [host, mode, key, framesArg, endArg] = process.argv.slice(2);
const frames = parseInt(framesArg || "20", 10);
const untilClosed = endArg === "until-closed";
const hostUrl = new URL(`wss://${host}`);
const done = (code) => setTimeout(() => process.exit(code), 50);
// A bound for a client that hangs, far above what a run takes on a loaded
// machine (a few seconds); the run itself waits on events, not on time.
setTimeout(() => { console.log("timeout"); process.exit(2); }, 60000);

if (mode === "synthesis") {
    const config = sdk.SpeechConfig.fromHost(hostUrl, key);
    config.speechSynthesisLanguage = "en-US";
    config.speechSynthesisOutputFormat = sdk.SpeechSynthesisOutputFormat.Raw16Khz16BitMonoPcm;
    const synthesizer = new sdk.SpeechSynthesizer(config, null);
    synthesizer.speakTextAsync("one & <two>", (result) => {
        console.log(`synthesized ${result.audioData ? result.audioData.byteLength : 0} reason ${result.reason}`);
        synthesizer.close();
        done(0);
    }, (error) => { console.log(`error ${error}`); done(1); });
} else {
    const translation = mode === "translation";
    const config = translation ? sdk.SpeechTranslationConfig.fromHost(hostUrl, key) : sdk.SpeechConfig.fromHost(hostUrl, key);
    config.speechRecognitionLanguage = "zh-CN";
    if (translation) { config.addTargetLanguage("en"); config.addTargetLanguage("de"); }
    const stream = sdk.AudioInputStream.createPushStream();
    const audio = sdk.AudioConfig.fromStreamInput(stream);
    const recognizer = translation ? new sdk.TranslationRecognizer(config, audio) : new sdk.SpeechRecognizer(config, audio);
    const line = (kind, result) => {
        let text = `${kind} ${result.text}`;
        if (translation && result.translations) {
            for (const language of ["en", "de"]) {
                const value = result.translations.get(language);
                if (value !== undefined) text += ` ${language}=${value}`;
            }
        }
        console.log(text);
    };
    recognizer.recognizing = (_, e) => line("partial", e.result);
    recognizer.recognized = (_, e) => line("final", e.result);
    recognizer.canceled = (_, e) => {
        console.log(`canceled ${sdk.CancellationErrorCode[e.errorCode]} ${e.errorDetails}`);
        if (e.reason === sdk.CancellationReason.Error) { recognizer.close(); done(0); }
    };
    recognizer.sessionStopped = () => { recognizer.close(); done(0); };
    // What waits for the service to close the connection (it can do so
    // only once all of the audio reached it, after the last frame).
    let onClose = null;
    sdk.Connection.fromRecognizer(recognizer).disconnected = () => { if (onClose) onClose(); };
    const end = () => { stream.close(); recognizer.stopContinuousRecognitionAsync(); };
    recognizer.startContinuousRecognitionAsync(() => {
        // `frames` of 20 ms (0.4 s unless asked), then the end of the stream.
        let sent = 0;
        const timer = setInterval(() => {
            const frame = new ArrayBuffer(640);
            new Uint8Array(frame).fill(0x11);
            stream.write(frame);
            if (++sent !== frames) return;
            clearInterval(timer);
            if (untilClosed) onClose = () => { onClose = null; end(); };
            else setTimeout(end, 600);
        }, 20);
    }, (error) => { console.log(`error ${error}`); done(1); });
}
