#pragma once

#include "crypto/cc.h"
#include "platform/cryptolib/entry_points.h"

// Finite-field Diffie-Hellman over a published MODP group, one object per
// agreement: generateKey() gives the value to send, computeKey() takes the
// peer's. rfc2409Group2 (1024 bits) is weak and kept only for old peers.
// Not synchronised: one thread at a time per object.
class CC::DH {
public:
    enum class DHParam { rfc3526Group5, rfc2409Group2 };
    static bool isAvailable();

    explicit DH(DHParam dhParam);
    ~DH();
    DH(const DH&) = delete;
    DH& operator=(const DH&) = delete;

    QByteArray generateKey();
    // Refuses peer values outside 2..p-2 or outside the group's subgroup.
    QByteArray computeKey(const QByteArray& peerKey);

    platform::cryptolib::CCDHRef ref = nullptr;
};
