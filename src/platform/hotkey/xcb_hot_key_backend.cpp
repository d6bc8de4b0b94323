#include "platform/hotkey/xcb_hot_key_backend.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace platform {

namespace {

struct KeysymEntry {
    std::uint32_t keyCode;
    std::uint32_t keysym;
};

// Platform virtual key codes (ANSI layout) and the X keysym of the same key.
constexpr KeysymEntry kKeysyms[] = {
    {0x00, XK_a}, {0x01, XK_s}, {0x02, XK_d}, {0x03, XK_f}, {0x04, XK_h}, {0x05, XK_g},
    {0x06, XK_z}, {0x07, XK_x}, {0x08, XK_c}, {0x09, XK_v}, {0x0B, XK_b}, {0x0C, XK_q},
    {0x0D, XK_w}, {0x0E, XK_e}, {0x0F, XK_r}, {0x10, XK_y}, {0x11, XK_t}, {0x12, XK_1},
    {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4}, {0x16, XK_6}, {0x17, XK_5}, {0x18, XK_equal},
    {0x19, XK_9}, {0x1A, XK_7}, {0x1B, XK_minus}, {0x1C, XK_8}, {0x1D, XK_0},
    {0x1E, XK_bracketright}, {0x1F, XK_o}, {0x20, XK_u}, {0x21, XK_bracketleft}, {0x22, XK_i},
    {0x23, XK_p}, {0x24, XK_Return}, {0x25, XK_l}, {0x26, XK_j}, {0x27, XK_apostrophe},
    {0x28, XK_k}, {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma}, {0x2C, XK_slash},
    {0x2D, XK_n}, {0x2E, XK_m}, {0x2F, XK_period}, {0x30, XK_Tab}, {0x31, XK_space},
    {0x32, XK_grave}, {0x33, XK_BackSpace}, {0x35, XK_Escape}, {0x36, XK_Super_R},
    {0x37, XK_Super_L}, {0x38, XK_Shift_L}, {0x39, XK_Caps_Lock}, {0x3A, XK_Alt_L},
    {0x3B, XK_Control_L}, {0x3C, XK_Shift_R}, {0x3D, XK_Alt_R}, {0x3E, XK_Control_R},
    {0x40, XK_F17}, {0x41, XK_KP_Decimal}, {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add},
    {0x47, XK_Clear}, {0x48, XF86XK_AudioRaiseVolume}, {0x49, XF86XK_AudioLowerVolume},
    {0x4A, XF86XK_AudioMute}, {0x4B, XK_KP_Divide}, {0x4C, XK_KP_Enter}, {0x4E, XK_KP_Subtract},
    {0x4F, XK_F18}, {0x50, XK_F19}, {0x51, XK_KP_Equal}, {0x52, XK_KP_0}, {0x53, XK_KP_1},
    {0x54, XK_KP_2}, {0x55, XK_KP_3}, {0x56, XK_KP_4}, {0x57, XK_KP_5}, {0x58, XK_KP_6},
    {0x59, XK_KP_7}, {0x5A, XK_F20}, {0x5B, XK_KP_8}, {0x5C, XK_KP_9}, {0x60, XK_F5},
    {0x61, XK_F6}, {0x62, XK_F7}, {0x63, XK_F3}, {0x64, XK_F8}, {0x65, XK_F9}, {0x67, XK_F11},
    {0x69, XK_F13}, {0x6A, XK_F16}, {0x6B, XK_F14}, {0x6D, XK_F10}, {0x6F, XK_F12},
    {0x71, XK_F15}, {0x72, XK_Help}, {0x73, XK_Home}, {0x74, XK_Prior}, {0x75, XK_Delete},
    {0x76, XK_F4}, {0x77, XK_End}, {0x78, XK_F2}, {0x79, XK_Next}, {0x7A, XK_F1},
    {0x7B, XK_Left}, {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
};

void printDiagnostic(const char* text) {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

}  // namespace

std::uint32_t XcbHotKeyBackend::keysymForKeyCode(std::uint32_t keyCode) {
    for (const auto& entry : kKeysyms)
        if (entry.keyCode == keyCode)
            return entry.keysym;
    return 0;
}

XcbHotKeyBackend::XcbHotKeyBackend() : context_(std::make_unique<QObject>()) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        printDiagnostic(wayland
                            ? "Global hot keys are unavailable: no X11 display under this Wayland session"
                            : "Global hot keys are unavailable: no X11 display");
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        printDiagnostic("Global hot keys are unavailable: the X11 display has no screen");
        return;
    }
    connection_ = connection;
    root_ = screens.data->root;
    symbols_ = xcb_key_symbols_alloc(connection_);
    readModifierMasks();

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, context_.get());
    QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { processEvents(); });
}

XcbHotKeyBackend::~XcbHotKeyBackend() {
    context_.reset();  // the notifier goes first: no reads on a closed connection
    if (!connection_)
        return;
    for (const auto& [combination, held] : grabs_)
        ungrabVariants(held, 4);
    xcb_flush(connection_);
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
}

void XcbHotKeyBackend::readModifierMasks() {
    // The usual layout, used where the server's modifier map says nothing.
    altMask_ = XCB_MOD_MASK_1;
    numLockMask_ = XCB_MOD_MASK_2;
    superMask_ = XCB_MOD_MASK_4;

    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool foundAlt = false, foundSuper = false, foundNumLock = false;
    for (int modifier = 3; modifier < 8; ++modifier) {  // Mod1 ... Mod5
        const auto mask = static_cast<std::uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_, code, 0);
            if (!foundAlt && (sym == XK_Alt_L || sym == XK_Alt_R)) {
                altMask_ = mask;
                foundAlt = true;
            } else if (!foundSuper && (sym == XK_Super_L || sym == XK_Super_R)) {
                superMask_ = mask;
                foundSuper = true;
            } else if (!foundNumLock && sym == XK_Num_Lock) {
                numLockMask_ = mask;
                foundNumLock = true;
            }
        }
    }
    std::free(reply);
}

std::uint16_t XcbHotKeyBackend::xModifiersFor(std::uint32_t modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers & HotKeyModifier::command)
        mask |= superMask_;
    if (modifiers & HotKeyModifier::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyModifier::option)
        mask |= altMask_;
    if (modifiers & HotKeyModifier::control)
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

// The lock variants of a grab, in the order they are grabbed.
static std::uint16_t lockVariant(int index, std::uint16_t numLockMask) {
    switch (index) {
    case 0: return 0;
    case 1: return XCB_MOD_MASK_LOCK;
    case 2: return numLockMask;
    default: return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask);
    }
}

void XcbHotKeyBackend::ungrabVariants(const Grab& held, std::uint16_t lockVariantsDone) {
    for (int i = 0; i < lockVariantsDone; ++i)
        xcb_ungrab_key(connection_, held.xKeyCode, root_,
                       static_cast<std::uint16_t>(held.xModifiers | lockVariant(i, numLockMask_)));
}

bool XcbHotKeyBackend::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
    if (!connection_)
        return false;
    modifiers &= HotKeyModifier::all;
    const auto key = std::make_pair(keyCode, modifiers);
    if (grabs_.count(key))
        return true;

    const std::uint32_t keysym = keysymForKeyCode(keyCode);
    if (keysym == 0)
        return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    if (!codes)
        return false;
    const xcb_keycode_t xKeyCode = codes[0];
    std::free(codes);
    if (xKeyCode == XCB_NO_SYMBOL)
        return false;

    Grab held{xKeyCode, xModifiersFor(modifiers)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(connection_, 1, root_,
                                          static_cast<std::uint16_t>(held.xModifiers | lockVariant(i, numLockMask_)),
                                          held.xKeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Checking the grabs may have read events into the connection's queue,
    // where the socket notifier would not see them.
    scheduleProcessing();
    if (refused) {
        // Another client holds at least one variant: give back the ones we got
        // (ungrabbing a variant we do not hold does nothing).
        ungrabVariants(held, 4);
        xcb_flush(connection_);
        return false;
    }
    grabs_[key] = held;
    return true;
}

void XcbHotKeyBackend::ungrab(std::uint32_t keyCode, std::uint32_t modifiers) {
    if (!connection_)
        return;
    auto found = grabs_.find({keyCode, modifiers & HotKeyModifier::all});
    if (found == grabs_.end())
        return;
    ungrabVariants(found->second, 4);
    xcb_flush(connection_);
    // A release that may never come must not keep the key marked as held.
    pressed_.erase(found->second.xKeyCode);
    grabs_.erase(found);
}

void XcbHotKeyBackend::scheduleProcessing() {
    QMetaObject::invokeMethod(context_.get(), [this] { processEvents(); }, Qt::QueuedConnection);
}

void XcbHotKeyBackend::processEvents() {
    if (!connection_)
        return;
    const std::uint16_t relevant =
        static_cast<std::uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask_ | superMask_);
    std::vector<xcb_generic_event_t*> batch;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
        batch.push_back(event);

    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::uint8_t type = batch[i]->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            continue;
        const auto* keyEvent = reinterpret_cast<const xcb_key_press_event_t*>(batch[i]);
        const std::uint8_t xKeyCode = keyEvent->detail;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> combination;
        if (type == XCB_KEY_PRESS) {
            if (pressed_.count(xKeyCode))
                continue;  // a repeat of a key that is still held
            const std::uint16_t state = keyEvent->state & relevant;
            for (const auto& [held, grab] : grabs_)
                if (grab.xKeyCode == xKeyCode && grab.xModifiers == state)
                    combination = held;
            if (combination)
                pressed_[xKeyCode] = *combination;
        } else if (auto found = pressed_.find(xKeyCode); found != pressed_.end()) {
            // The server repeats a held key as a release and a press with the
            // same time: the key is still down, so both are dropped.
            if (i + 1 < batch.size() && (batch[i + 1]->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(batch[i + 1]);
                if (next->detail == xKeyCode && next->time == keyEvent->time) {
                    ++i;
                    continue;
                }
            }
            // The release of a pressed combination's key, whatever modifiers
            // are still down: users (and XTEST) often let go of those first.
            combination = found->second;
            pressed_.erase(found);
        }
        if (combination)
            deliver(combination->first, combination->second, type == XCB_KEY_PRESS);
    }
    for (xcb_generic_event_t* event : batch)
        std::free(event);
    if (!connectionLost_ && xcb_connection_has_error(connection_)) {
        connectionLost_ = true;
        printDiagnostic("Global hot keys stopped: the X11 connection was lost");
        notifier_->setEnabled(false);
    }
}

}  // namespace platform
