#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "platform/web/web_engine_backend.h"
#include "support/software_gl_kept.h"

// Before the QApplication of a test that starts Chromium: the GPU off (Xvfb
// has none) and the engine prepared as the program prepares it.
inline void prepareWebEngineForTests() {
    keepSoftwareGlDriverLoaded();  // the X connection probes it
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-gpu-compositing";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    web::prepareWebEngine();
}
