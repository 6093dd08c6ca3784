#include "case/Ed25519.h"

#include <sodium.h>

int verifyEd25519(const unsigned char *signature, const unsigned char *message, std::uint64_t messageLength,
    const unsigned char *publicKey)
{
    if (!signature || !publicKey || (!message && messageLength > 0))
        return 0;
    // Safe to call from several threads and more than once; it only fails when the library cannot start.
    if (sodium_init() < 0)
        return 0;
    // The hash never reads from a null pointer, also for an empty message.
    static const unsigned char noMessage = 0;
    return crypto_sign_verify_detached(signature, message ? message : &noMessage, messageLength, publicKey) == 0 ? 1
                                                                                                                 : 0;
}
