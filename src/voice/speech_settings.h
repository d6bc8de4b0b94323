#pragma once

#include "store/defaults.h"

// Speech-service credentials that used to be built into the program. They are
// settings, empty unless the user or an administrator configures them: the
// sessions normally run on fetched tokens.
namespace SpeechSettings {
inline Defaults::Key<QString> subscriptionKey() { return {QStringLiteral("speechSubscriptionKey"), {}}; }
inline Defaults::Key<QString> synthesisToken() { return {QStringLiteral("speechSynthesisToken"), {}}; }
inline constexpr const char* defaultRegion = "southeastasia";
} // namespace SpeechSettings
