#pragma once

#include <QString>

// What the user is told when the speech service ends a live session. A
// cancellation's details name the cause first ("无法连接语音服务，请检查网络",
// "语音服务拒绝了密钥，请检查密钥与区域", ...) and may follow it with the
// service's own words in brackets, which are for the log: the message is the
// cause alone, or `fallback` when the details name none.
QString speechFailureMessage(const QString& errorDetails, const QString& fallback);

// What the user is told when the speech service fails a session after its
// stop, before it has answered all the audio: the saved session lacks what
// the user said last, and says so.
QString speechFailureAfterStopMessage(const QString& errorDetails);
