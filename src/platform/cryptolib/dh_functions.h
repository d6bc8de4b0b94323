#pragma once

#include "platform/cryptolib/entry_points.h"

#include <vector>

namespace platform::cryptolib {

// The variables behind "kCCDHRFC3526Group5" and "kCCDHRFC2409Group2".
extern CCDHParameters rfc3526Group5;
extern CCDHParameters rfc2409Group2;

CCDHRef dhCreate(CCDHParameters parameters);
void dhRelease(CCDHRef ref);
int dhGenerateKey(CCDHRef ref, void* output, std::size_t* outputLength);
int dhComputeKey(unsigned char* sharedKey, std::size_t* sharedKeyLength, const void* peerPublicKey,
                 std::size_t peerPublicKeyLength, CCDHRef ref);
CCDHParameters dhParametersCreateFromData(const void* p, std::size_t pLength, const void* g, std::size_t gLength,
                                          std::size_t l);
void dhParametersRelease(CCDHParameters parameters);

// The group's prime, big-endian (for checking the built-in groups).
std::vector<unsigned char> dhGroupPrime(CCDHParameters parameters);

} // namespace platform::cryptolib
