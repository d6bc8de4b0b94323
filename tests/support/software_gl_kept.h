#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

// Under AddressSanitizer, before a test program draws through OpenGL: Mesa's
// software driver, which Qt loads for it and unloads again, leaves blocks
// behind at exit. Once unloaded, the leak checker cannot name it, so its
// suppression (scripts/lsan.supp) would not match: it stays loaded.
inline void keepSoftwareGlDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
}
