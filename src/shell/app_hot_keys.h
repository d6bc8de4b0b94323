#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// How the application delegate registers its global hot keys. A registration
// lives as long as the returned handle; dropping the handle unregisters it.
// The backend over the global hot-key helper is plugged in at start-up; the
// default one accepts every request and grabs nothing.
class AppHotKeyBackend {
public:
    using Handle = std::shared_ptr<void>;
    virtual ~AppHotKeyBackend() = default;

    // keyName: a key as the hot-key settings store it ("T", "K", "J", ...);
    // modifierFlags: Cocoa modifier flags (Command 0x100000, Option 0x80000,
    // Control 0x40000). None when the key name is unknown.
    virtual Handle registerHotKey(const QString& keyName, std::uint64_t modifierFlags,
                                  std::function<void()> keyDown) = 0;
};

// Registers nothing; every request gets a handle.
class NoHotKeyBackend : public AppHotKeyBackend {
public:
    Handle registerHotKey(const QString& keyName, std::uint64_t modifierFlags,
                          std::function<void()> keyDown) override;
};
