#pragma once

#include <QString>
#include <functional>

class QObject;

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
    // What the user must not miss about a session (what the speech service
    // never heard of it): told in the given view's window, kept until the
    // user closes it; `detail` may be empty. Pages fall back to `toast`
    // when it is empty.
    std::function<void(const QString& message, const QString& detail, ui::View*)> noticeIn;
    // The same, naming the session told of (one notice per session: its
    // newer notice takes the place of its earlier one, another session's
    // stays until read). Used in place of noticeIn when set.
    std::function<void(const QString& message, const QString& detail, ui::View*, const QObject* session)>
        sessionNoticeIn;
    static LiveSessionServices shared();

    // Tells `message` of `session` in `page`'s window with sessionNoticeIn
    // or noticeIn, saying where the session's recording stays
    // (`recordingPath`, empty when it has none); with toast when there is
    // neither.
    void notice(const QString& message, const QString& recordingPath, ui::View* page,
                const QObject* session = nullptr) const;
    // Tells `message` of `session` in its unread notice only, where notices
    // name their session (sessionNoticeIn); an empty `message` withdraws it.
    void retell(const QString& message, const QString& recordingPath, const QObject* session) const;
};
