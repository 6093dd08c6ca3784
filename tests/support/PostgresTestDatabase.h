#pragma once

// A fresh PostgreSQL database per test on the private cluster that scripts/test.sh starts
// (scripts/postgres-test-cluster.sh), whose superuser's connection string is in LUMORA_TEST_POSTGRES.
// Needs lmx_backend (its PostgresDatabase speaks to the cluster).

#include "backend/PostgresDatabase.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdlib>
#include <string>

namespace lmtest {

// Why the PostgreSQL tests cannot run here; empty when they can. Under CI (CI=true) a missing cluster
// is a failure, in a developer's ad-hoc run a skip.
inline QString postgresUnavailableReason()
{
    if (!qEnvironmentVariableIsEmpty("LUMORA_TEST_POSTGRES"))
        return QString();
    return QStringLiteral("LUMORA_TEST_POSTGRES is not set: run the suite through scripts/test.sh, which starts a "
                          "PostgreSQL cluster for it (scripts/postgres-test-cluster.sh)");
}

inline bool postgresRequired()
{
    return qgetenv("CI") == "true";
}

// Creates its database on construction and drops it (closing what still uses it) when it goes.
class PostgresTestDatabase
{
public:
    PostgresTestDatabase()
        : PostgresTestDatabase(qEnvironmentVariable("LUMORA_TEST_POSTGRES"))
    {
    }
    // On the cluster whose superuser's connection string is `admin`.
    explicit PostgresTestDatabase(const QString &admin)
        : m_admin(admin)
    {
        if (admin.isEmpty()) {
            m_error = postgresUnavailableReason();
            return;
        }
        // Our own name, of letters and digits only: safe in the statement's text.
        m_name = QStringLiteral("lmx_test_") + QUuid::createUuid().toString(QUuid::Id128);
        lmcloud::PostgresDatabase db;
        if (!db.open(admin, &m_error))
            return;
        if (!db.execute(("CREATE DATABASE " + m_name.toLatin1()).constData(), &m_error))
            return;
        m_connection = admin + QStringLiteral(" dbname=") + m_name;
    }
    ~PostgresTestDatabase()
    {
        if (m_connection.isEmpty())
            return;
        lmcloud::PostgresDatabase db;
        if (db.open(m_admin, nullptr))
            db.execute(("DROP DATABASE IF EXISTS " + m_name.toLatin1() + " WITH (FORCE)").constData());
    }
    PostgresTestDatabase(const PostgresTestDatabase &) = delete;
    PostgresTestDatabase &operator=(const PostgresTestDatabase &) = delete;

    bool isReady() const { return !m_connection.isEmpty(); }
    // The libpq connection string of the database (later keywords win over the cluster's).
    QString connection() const { return m_connection; }
    QString error() const { return m_error; }

private:
    QString m_admin;
    QString m_name;
    QString m_connection;
    QString m_error;
};

} // namespace lmtest
