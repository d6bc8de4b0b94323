#include "voice/live_audio_claim.h"

LiveAudioClaim& LiveAudioClaim::shared() {
    static LiveAudioClaim claim;
    return claim;
}

bool LiveAudioClaim::tryClaim(const QString& holder) {
    if (holder.isEmpty()) return false;
    if (!holder_.isEmpty() && holder_ != holder) return false;
    holder_ = holder;
    return true;
}

void LiveAudioClaim::release(const QString& holder) {
    if (!holder.isEmpty() && holder_ == holder) holder_.clear();
}

bool LiveAudioClaim::isHeldBy(const QString& holder) const {
    return !holder.isEmpty() && holder_ == holder;
}

QString LiveAudioClaim::busyMessage() {
    return QStringLiteral("另一项实时翻译正在进行，请先结束后再开始");
}
