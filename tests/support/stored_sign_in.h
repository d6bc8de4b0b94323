#pragma once

#include <QString>

// Signs in to the service that $TOLKARO_ENDPOINTS names (tolkaro-devserver) as
// its demo account, the way the app does, and keeps what the app keeps between
// runs: the token in the process's keychain, the profile and today's date in
// the preferences document at `preferences`, which becomes the shared one. An
// app started next with the same preferences, endpoints and keychain opens
// straight on the home window. Runs the event loop while it waits. Returns an
// empty text, or what failed.
QString storeDemoSignIn(const QString& preferences);
