#pragma once

#include <QByteArray>
#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

#include "platform/web/web_engine_backend.h"

// Before the QApplication of a test that starts Chromium: the GPU off (Xvfb
// has none) and the engine prepared as the program prepares it.
inline void prepareWebEngineForTests() {
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's software driver, which the X connection probes and unloads
    // again, leaves blocks behind at exit. Once unloaded, the leak checker
    // cannot name it, so its suppression would not match: it stays loaded.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-gpu-compositing";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    web::prepareWebEngine();
}
