// The floating subtitle window running a mode-1 session in an offscreen
// window, with fake audio devices and capture: the rig the floating-window
// benchmarks share. The speech backend, the API's base and the service
// endpoints are the benchmark's own, set before the rig is made; the rig
// makes its own preferences (a private file, user "bench", English to
// Chinese), lets the benchmark add to them (`prepare`), and starts the
// session.
#pragma once

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/window.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/keychain/memory_keychain.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/zeq_tool.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace bench {

struct FloatingWindowRig {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    FNetworkTool tool;
    audio::FakeInputQueueFactory captureQueues;
    audio::FakeInputQueueFactory recordingQueues;
    audio::FakeAudioPlayerFactory players;
    std::unique_ptr<VtAudioDeviceManager> router;
    std::unique_ptr<WRSDKManager> engine;
    std::unique_ptr<VtRecorderManager> recorder;
    std::unique_ptr<RecordingTool> recording;
    ZeqTool zeq;
    SubtitleTool sharing;
    std::unique_ptr<ui::Window> window;
    VtTranslatePagerVC* page = nullptr;

    explicit FloatingWindowRig(std::function<void(const QString&)> toast = {}, const std::function<void()>& prepare = {}) {
        Defaults::setShared(std::make_unique<Defaults>(dir.filePath(QStringLiteral("preferences.sqlite")), keychain));
        UserBaseModel user;
        user.userId = QStringLiteral("bench");
        Defaults::shared().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
        Defaults::shared().set(DefaultsKeys::tcTranslationType(), 1);
        Defaults::shared().set(Defaults::OptionalKey<LanguageListModel>{QStringLiteral("leftTcSModel")},
                               LanguageListModel{"Y", "英语（美国）", "en-US", "en"});
        Defaults::shared().set(Defaults::OptionalKey<LanguageListModel>{QStringLiteral("rightTcSModel")},
                               LanguageListModel{"J", "简体中文", "zh-CN", "zh-Hans"});
        if (prepare) prepare();

        auto* devices = new audio::FakeAudioDeviceSystem;
        devices->addDevice("speakers", "Speakers", false, true);
        devices->addDevice("mic", "Microphone", true, false);
        devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
        devices->defaultInputUID = "mic";
        devices->defaultOutputUID = "speakers";
        router = std::make_unique<VtAudioDeviceManager>(std::unique_ptr<audio::AudioDeviceSystem>(devices));
        engine = std::make_unique<WRSDKManager>();
        engine->azTokenManager.setNetworkTool(&tool);
        recorder = std::make_unique<VtRecorderManager>(captureQueues);
        recording = std::make_unique<RecordingTool>(dir.path(), recordingQueues, players);

        VtTranslatePagerVC::Services services;
        services.engine = engine.get();
        services.recorder = recorder.get();
        services.router = router.get();
        services.recording = recording.get();
        services.recognitionSocket = &zeq;
        services.sharing = &sharing;
        services.network = &tool;
        services.toast = toast ? std::move(toast) : [](const QString&) {};
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 900, 200}, ui::StyleMask::borderless);
        page = new VtTranslatePagerVC(services);
        window->setContentViewController(page);
        window->orderFront();
        page->handleOptionBarItem(5); // start
    }

    ~FloatingWindowRig() {
        page->teardown();
        engine->stopTranslation();
        QThreadPool::globalInstance()->waitForDone();
        window.reset();
        LiveAudioClaim::shared().release(VtTranslatePagerVC::kClaimHolder);
        VtGlobalOptionManager::shared().isTranslate = false;
        Defaults::setShared(nullptr);
    }

    FloatingWindowRig(const FloatingWindowRig&) = delete;
    FloatingWindowRig& operator=(const FloatingWindowRig&) = delete;
};

} // namespace bench
