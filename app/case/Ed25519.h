#pragma once

#include <cstdint>

// Whether a detached pure Ed25519 signature (RFC 8032: SHA-512, no context, no pre-hashing) over the
// message was made with the private half of the public key. signature: 64 bytes, R then S; publicKey:
// 32 bytes. 1 when the signature is valid, 0 otherwise, also for a null signature or key and for a null
// message with a length. Besides what RFC 8032 refuses, non-canonical S values and keys and R values of
// small order are refused too. Keeps no state; reentrant.
int verifyEd25519(const unsigned char *signature, const unsigned char *message, std::uint64_t messageLength,
    const unsigned char *publicKey);
