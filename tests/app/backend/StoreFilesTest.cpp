// The SQLite store's files: stores of earlier and later versions of the program, and what a deletion
// leaves in them.
#include "BackendHarness.h"

#include "backend/PasswordHasher.h"
#include "backend/SqliteDatabase.h"
#include "protocol/DocumentState.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace lmcloud;
using namespace lmtest;

namespace {

// The store file as the first version of the program left it: its tables, a document and its counter.
const char *const kFirstVersionStore = R"(
CREATE TABLE documents(path TEXT PRIMARY KEY, collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,
    create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, version INTEGER NOT NULL);
CREATE INDEX documents_by_collection ON documents(collection);
CREATE TABLE owners(case_path TEXT PRIMARY KEY, uid TEXT NOT NULL);
CREATE TABLE objects(path TEXT PRIMARY KEY, size INTEGER NOT NULL, content_type TEXT, md5 TEXT);
CREATE TABLE accounts(uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
    legacy_id INTEGER, profile BLOB);
CREATE TABLE sessions(refresh_hash BLOB PRIMARY KEY, uid TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE meta(key TEXT PRIMARY KEY, value);
CREATE TABLE deleted_cases(case_id TEXT PRIMARY KEY, uid TEXT NOT NULL);
INSERT INTO meta(key, value) VALUES('schema_version', 1);
INSERT INTO meta(key, value) VALUES('commit_version', 41);
INSERT INTO documents VALUES('lmx_config/cloud_config', 'lmx_config', 'cloud_config', X'A1617801', 1, 1, 41);
)";

// Each row builds a store file by hand in its own temporary directory and then opens it through
// LocalBackend::open, as a server start would. A row that opens must still serve the old document;
// a row that does not must say why.
TEST(StoreSchema, EarlierStoresAreMigratedAndLaterOnesRefused)
{
    struct Case
    {
        const char *name;
        const char *extra; // run after the first version's tables
        // Whether LocalBackend::open is expected to return a back-end; the rest of the loop body
        // runs only for rows where it does.
        bool opens;
    };
    const std::vector<Case> cases = {
        { "first version", "", true },
        { "written by a later program", "UPDATE meta SET value = 99 WHERE key = 'schema_version';", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = dir.path() + "/store";
        ASSERT_TRUE(QDir().mkpath(root));
        {
            // The block closes this connection before the back-end opens the same file, so the
            // migration meets no other user of it.
            SqliteDatabase db;
            QString error;
            ASSERT_TRUE(db.open(root + "/store.sqlite", &error)) << error.toStdString();
            ASSERT_TRUE(db.execute(kFirstVersionStore, &error)) << error.toStdString();
            ASSERT_TRUE(db.execute(c.extra, &error)) << error.toStdString();
        }
        LocalBackend::Options options;
        options.root = root;
        options.projectId = "lumora-test";
        // Password hashing is slow by design; the lowest cost keeps the seeding and the two
        // sign-ins below short.
        options.passwordCost = PasswordHasher::minimumCost();
        int code = 0;
        QString message;
        std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
        ASSERT_EQ(backend != nullptr, c.opens) << message.toStdString();
        if (!backend) {
            // A null back-end alone could come from any failure to open; the message shows that
            // the schema version, 99 here, was the reason.
            EXPECT_TRUE(message.contains("newer version")) << message.toStdString();
            continue;
        }
        // The hand-made tables hold no account, so one is seeded before the client can sign in and
        // read.
        backend->seedAccount("owner@example.com", "correct horse", std::nullopt);
        BackendClient client(backend);
        ASSERT_TRUE(client.signIn("owner@example.com", "correct horse"));
        const Reply read = client.get("lmx_config/cloud_config");
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(fieldsOf(read).value("x").toInteger(), 1);
        // 41 is the version in the inserted row, so the migration has to carry the document over
        // as it stands and not write it again under a new version.
        EXPECT_EQ(read.body.value("version").toInteger(), 41);
        // The tables the migration added and changed are there: failed sign-ins are kept, deletions recorded.
        SqliteDatabase db;
        QString error;
        // A second connection beside the running back-end, which sees only what the back-end has
        // committed to the file.
        ASSERT_TRUE(db.open(root + "/store.sqlite", &error));
        // The reply is not looked at, only the row it leaves. The sign-in above succeeded, so this
        // is the account's first failure and the count must be 1.
        client.send(Op::SignIn, { { "email", "owner@example.com" }, { "password", "wrong" } });
        SqlStatement failures = db.prepare("SELECT failures FROM sign_in_failures WHERE account = 'owner@example.com'");
        ASSERT_TRUE(failures.next());
        EXPECT_EQ(failures.integer(0), 1);
        // The first version's deleted_cases has only case_id and uid, so this statement runs only
        // if the migration added the column. No case was deleted, so there is no row to read.
        EXPECT_TRUE(db.prepare("SELECT deleter_only FROM deleted_cases").run());
    }
}

// Searches the raw bytes of the files rather than asking the store, because a row that no query
// returns any more can still lie in a freed page or in the log.
TEST(StoreFiles, ADeletedCaseLeavesNoCopyOfItsDataInTheStoreFiles)
{
    BackendUnderTest store(StoreKind::Sqlite);
    ASSERT_TRUE(store.error().isEmpty()) << store.error().toStdString();
    std::unique_ptr<BackendClient> owner = store.signedInClient("owner@example.com");
    ASSERT_TRUE(owner);
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    // Plain ASCII has the same bytes in Latin-1 and UTF-8, so a byte search can find the text
    // wherever it was stored as UTF-8. Each note below starts with it, so one search covers the
    // case and its changes.
    const QByteArray patient = "Patient-Name-Zebulon-Quartermaine";
    ASSERT_TRUE(
        owner->set("lmx_cases/" + caseId, { { "owner_uid", owner->uid() }, { "patient", QString(patient) } }).ok());
    // Rewritten a few times, so that older versions of its rows lie in the log and in freed pages.
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(owner
                        ->set("lmx_cases/" + caseId + "/changes/" + QString::number(n),
                            { { "note", QString(patient) + QString::number(n) } })
                        .ok());
    // The back-end stays open from here to the end, so the files are examined as a running server
    // leaves them, without the tidying that closing a SQLite database brings.
    ASSERT_EQ(owner->call("lmx-deleteCase", QJsonObject { { "caseId", caseId } }).code, kOk);
    const QString file = store.options().root + "/store.sqlite";
    // With write-ahead logging SQLite puts new pages in the -wal file first and copies them to the
    // main file later, so a copy could remain in either.
    for (const QString &path : { file, file + "-wal" }) {
        SCOPED_TRACE(path.toStdString());
        QFile stored(path);
        if (!stored.open(QIODevice::ReadOnly))
            continue; // no log left at all
        EXPECT_FALSE(stored.readAll().contains(patient));
    }
}

} // namespace
