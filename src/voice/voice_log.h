#pragma once

#include <QString>
#include <functional>

// Diagnostic lines of the audio half of the voice services: printed with the
// time stamp of printLog; a test may watch them through a sink of its own.
void voiceLog(const QString& line);
void setVoiceLogSink(std::function<void(const QString&)> sink);
