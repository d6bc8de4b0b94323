#pragma once

// The desktop's session bus did not answer at the start, so this run goes
// on without the keychain: the user is told, in a notice that asks nothing,
// that the sign-in and password kept there are not read now and a sign-in
// made now is not kept; the log says it too.
void tellSessionBusNotAnswering(int boundSeconds);
