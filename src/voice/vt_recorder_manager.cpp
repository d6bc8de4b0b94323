/*
 * Connects one capture recorder to a replaceable frame handler. Frames arrive in voiceRecorded and
 * are dropped while no handler is set; subjectMutex_ guards both the call and the swap.
 */
#include "voice/vt_recorder_manager.h"

#include "voice/voice_log.h"

VtRecorderManager& VtRecorderManager::shared() {
    static VtRecorderManager instance;
    return instance;
}

VtRecorderManager::VtRecorderManager(audio::AudioInputQueueFactory& queues) : recorder_(queues) {
    recorder_.setDelegate(this);
}

VtRecorderManager::~VtRecorderManager() {
    // Stopped first, then detached: recorder_ outlives this body and must not call back into a
    // destroyed delegate.
    if (recorder_.isStarted()) recorder_.stop(false);
    recorder_.setDelegate(nullptr);
}

void VtRecorderManager::setAudioDataSubject(FrameHandler handler) {
    FrameHandler old;
    {
        std::lock_guard lock(subjectMutex_);
        old = std::exchange(audioDataSubject_, std::move(handler));
    }
    // `old` (and whatever it holds) goes away outside the lock.
}

bool VtRecorderManager::hasAudioDataSubject() const {
    std::lock_guard lock(subjectMutex_);
    return bool(audioDataSubject_);
}

void VtRecorderManager::recorderDidStart() { voiceLog(QStringLiteral("开始录音")); }

void VtRecorderManager::recorderDidStop() { voiceLog(QStringLiteral("结束录音")); }

void VtRecorderManager::voiceRecorded(QByteArrayView frame) {
    // Held during the call, so once setAudioDataSubject returns the old handler is no longer
    // running.
    std::lock_guard lock(subjectMutex_);
    if (audioDataSubject_) audioDataSubject_(frame);
}

void VtRecorderManager::voiceDidFail(const QString&) { voiceLog(QStringLiteral("录音失败")); }
