#include "shell/app_hot_keys.h"

AppHotKeyBackend::Handle NoHotKeyBackend::registerHotKey(const QString&, std::uint64_t, std::function<void()>) {
    return std::make_shared<int>(0);
}
