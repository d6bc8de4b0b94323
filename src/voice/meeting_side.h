#pragma once

// The two parties of a meeting: the user, heard through the microphone, and
// the other party, heard through the system audio.
enum class MeetingSide { mine, other };
