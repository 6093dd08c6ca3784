#pragma once

#include "models/SampleManifestSignature.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>

// A key pair made for the test, whose public half the sample manifest's signature test uses while the
// signer lives (the built-in key again afterwards).
class SampleSigner
{
public:
    SampleSigner()
    {
        EXPECT_GE(sodium_init(), 0);
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
        m_secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(
            reinterpret_cast<unsigned char *>(publicKey.data()), reinterpret_cast<unsigned char *>(m_secretKey.data()));
        SampleManifestSignature::setPublicKeyForTesting(publicKey);
    }
    ~SampleSigner() { SampleManifestSignature::setPublicKeyForTesting({}); }
    SampleSigner(const SampleSigner &) = delete;
    SampleSigner &operator=(const SampleSigner &) = delete;

    // The detached signature of the bytes, 64 bytes.
    QByteArray sign(const QByteArray &bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char *>(bytes.constData()), std::uint64_t(bytes.size()),
            reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
        return signature;
    }

private:
    QByteArray m_secretKey;
};
