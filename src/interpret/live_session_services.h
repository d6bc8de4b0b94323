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
namespace ui {
class View;
}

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
    // A toast in the given view's window (the page the user is looking at);
    // pages fall back to `toast` when it is empty.
    std::function<void(const QString&, ui::View*)> toastIn;
    static LiveSessionServices shared();
};
