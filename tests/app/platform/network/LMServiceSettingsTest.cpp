/*
 * Table-driven checks of two free functions: serviceEndpoint, which joins a base address and a
 * path, and parseExtensionFileHashes, which reads a "name=digest,name=digest" text into a hash of
 * raw bytes. Malformed entries are expected to disappear without affecting their neighbours.
 */
#include "platform/LMServiceSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(LMServiceSettingsTest, EndpointsJoinTheBaseAndThePathOnce)
{
    struct Case
    {
        const char *base;
        const char *path;
        const char *expected;
    };
    const Case cases[] = {
        { "https://api.example.com", "/track/", "https://api.example.com/track/" },
        { "https://api.example.com/", "/engage/", "https://api.example.com/engage/" },
        { "https://cdn.example.com/files/", "extensions/3.1/model.dat",
            "https://cdn.example.com/files/extensions/3.1/model.dat" },
        // Characters of a file name that would start a query or a fragment stay part of the path.
        { "https://cdn.example.com", "/extensions/3.1/a?b#c%d",
            "https://cdn.example.com/extensions/3.1/a%3Fb%23c%25d" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Compared fully encoded, so that an escaped "%3F" in the path can be told from a "?" that
        // starts a query.
        EXPECT_EQ(serviceEndpoint(QUrl(QString::fromLatin1(c.base)), QString::fromLatin1(c.path))
                      .toString(QUrl::FullyEncoded),
            QString::fromLatin1(c.expected));
    }
}

TEST(LMServiceSettingsTest, ExtensionHashTablesKeepOnlyWellFormedEntries)
{
    // 64 hexadecimal digits, 32 bytes once decoded; the second half is in capitals so that both
    // cases are covered.
    const QString digest = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
    const QByteArray bytes = QByteArray::fromHex(digest.toLatin1());
    struct Case
    {
        const char *name;
        QString table;
        QStringList names;
    };
    // The short digest has 62 digits, which still decode to 31 whole bytes, so only its length is
    // wrong. The one ending in "g" keeps all 64 characters, so only a character is wrong.
    const Case cases[] = {
        { "empty", QString(), {} },
        { "one", QStringLiteral("model.dat=") + digest, { "model.dat" } },
        { "two", QStringLiteral("a.dat=%1,b.dat=%1").arg(digest), { "a.dat", "b.dat" } },
        { "short digest", QStringLiteral("a.dat=") + digest.left(62), {} },
        { "not hexadecimal", QStringLiteral("a.dat=") + digest.left(63) + QLatin1Char('g'), {} },
        { "no name", QStringLiteral("=") + digest, {} },
        { "one bad among good", QStringLiteral("a.dat,b.dat=") + digest, { "b.dat" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<QString, QByteArray> hashes = parseExtensionFileHashes(c.table);
        // QHash gives its keys in no fixed order, hence the sort before comparing.
        QStringList names = hashes.keys();
        names.sort();
        EXPECT_EQ(names, c.names);
        for (const QByteArray &hash : hashes)
            EXPECT_EQ(hash, bytes);
    }
}

} // namespace
