#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace speech {
class ScriptedSpeechBackend;
}

// A demo for running the app without a speech service: the scripted speech
// engine plays the same short script to every recogniser, each step once
// enough audio has been pushed (so the rows appear as the user talks or the
// music plays). The script is a JSON object:
//   {"steps": [{"kind": "recognizing" | "recognized", "afterMs": 800,
//               "text": "...", "translation": "..."}, ...]}
// `afterMs` counts pushed audio (20 ms per frame), not wall time.
std::shared_ptr<speech::ScriptedSpeechBackend> makeDemoSpeechBackend(const QByteArray& scriptJson, QString* error);

// Installs the demo named by $TOLKARO_SPEECH_SCRIPT (a file path), when set;
// a file that cannot be read or parsed is reported and changes nothing.
// Returns whether a demo was installed.
bool installDemoSpeechScript();

// The speech backend of this run: the demo script when $TOLKARO_SPEECH_SCRIPT
// names one, otherwise the speech service over the network, at the host of
// the "speechServiceHost" setting when set (else the key's region picks it),
// trusting the extra authorities of "extraCaFile".
void installSpeechBackend();
