#pragma once

#include <QString>
#include <functional>

class FNetworkTool;
class RecordingTool;
class SubtitleTool;
class VtAudioDeviceManager;
class VtRecorderManager;
class WRSDKEJManager;
class WRSDKManager;
class ZeqTool;

// What the live pages drive: the shared instances unless a test gives its own.
struct LiveSessionServices {
    WRSDKManager* engine = nullptr;        // recognition and speech translation
    WRSDKEJManager* ejEngine = nullptr;    // headphones translation and speaking
    VtRecorderManager* recorder = nullptr; // capture of the default input
    VtAudioDeviceManager* router = nullptr;
    RecordingTool* recording = nullptr;
    ZeqTool* recognitionSocket = nullptr;  // the service's own recognition
    SubtitleTool* sharing = nullptr;       // the live subtitle room
    FNetworkTool* network = nullptr;
    std::function<void(const QString&)> toast;
    static LiveSessionServices shared();
};
