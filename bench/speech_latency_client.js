// The speech service's public JavaScript client on the latency run of
// bench/speech_network: pushes `utterances` utterances of `bytes` bytes each in
// 20 ms frames, in real time, and prints for each one how long after the push
// of the audio that completes it the first partial and the final arrived:
//   node speech_latency_client.js <host:port> <key> <utterances> <bytes> [<ca file>]
// prints "partial <ms>" and "final <ms>" lines. The fake speech service sends
// an utterance's partial once it has heard half of it, its final once it has
// heard all of it. Trust for the fake's certificate comes from
// NODE_EXTRA_CA_CERTS (the CA file argument, which our own client of the
// same run, bench/speech_road_client.cpp, takes, is not read here); the client
// package from tests/support/speech-reference (after `npm install` there) or
// $TOLKARO_SPEECH_REFERENCE_SDK.
const path = require("path");
const { performance } = require("perf_hooks");
const sdk = require(process.env.TOLKARO_SPEECH_REFERENCE_SDK ||
    path.join(__dirname, "..", "tests", "support", "speech-reference", "node_modules",
              "microsoft-cognitiveservices-speech-sdk"));

const [host, key, utterancesArg, bytesArg] = process.argv.slice(2);
const utterances = parseInt(utterancesArg, 10);
const bytes = parseInt(bytesArg, 10);
const frameBytes = 640;
const frames = utterances * bytes / frameBytes;
setTimeout(() => { console.log("timeout"); process.exit(2); }, 30000 + frames * 20);

const config = sdk.SpeechConfig.fromHost(new URL(`wss://${host}`), key);
config.speechRecognitionLanguage = "zh-CN";
const stream = sdk.AudioInputStream.createPushStream();
const recognizer = new sdk.SpeechRecognizer(config, sdk.AudioConfig.fromStreamInput(stream));

const pushedAt = [];
// The push after which the service had heard `heard` bytes.
const pushOf = (heard) => pushedAt[Math.ceil(heard / frameBytes) - 1];
let finals = 0;
let partialFor = -1;
recognizer.recognizing = () => {
    if (partialFor === finals) return;
    partialFor = finals;
    console.log(`partial ${(performance.now() - pushOf(finals * bytes + bytes / 2)).toFixed(3)}`);
};
recognizer.recognized = () => {
    const now = performance.now();
    ++finals;
    console.log(`final ${(now - pushOf(finals * bytes)).toFixed(3)}`);
    if (finals === utterances) {
        stream.close();
        recognizer.stopContinuousRecognitionAsync(() => { recognizer.close(); process.exit(0); });
    }
};
recognizer.canceled = (_, e) => { console.log(`canceled ${e.errorDetails}`); process.exit(1); };
recognizer.startContinuousRecognitionAsync(() => {
    const start = performance.now();
    let sent = 0;
    const next = () => {
        const frame = new ArrayBuffer(frameBytes);
        new Uint8Array(frame).fill(0x11);
        stream.write(frame);
        pushedAt.push(performance.now());
        if (++sent < frames) setTimeout(next, Math.max(0, start + sent * 20 - performance.now()));
    };
    next();
}, (error) => { console.log(`error ${error}`); process.exit(1); });
