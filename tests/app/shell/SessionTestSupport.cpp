/*
 * Runs an application controller on a cloud app rooted in a temporary folder, so that a test can
 * sign in and look at what was logged. startProgram makes the app first and the controller after
 * it; seeding and sign-in need both steps done. Accounts are seeded through the app, sign-in goes
 * through the controller's session, and activity is read from a file in the same root.
 */
#include "SessionTestSupport.h"

#include "../cloudclient/CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppOptions.h"
#include "shell/LMSessionController.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace shelltest {

void SessionTest::SetUp()
{
    ShellTest::SetUp();
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(m_functions.listen());
}

void SessionTest::TearDown()
{
    // The controller goes before the base class resets the shutdown flag, so a flag set while it
    // is deleted does not reach the next test.
    stopProgram();
    ShellTest::TearDown();
}

void SessionTest::startProgram(Functions functions, const QJsonObject &overrides)
{
    QJsonObject settings = overrides;
    // An address given in the overrides wins over the capture server's.
    if (functions == Functions::Captured && !settings.contains(QStringLiteral("functions_base_url")))
        settings.insert(QStringLiteral("functions_base_url"), m_functions.baseUrl());
    firebase::AppOptions options;
    ASSERT_TRUE(firebase::AppOptions::LoadFromJsonConfig(
        cloudtest::configJson(m_root.path(), std::string(), settings).c_str(), &options));
    // Call stopProgram before a second start: reset() deletes the old app only after Create() has
    // returned.
    m_app.reset(firebase::App::Create(options));
    ASSERT_TRUE(m_app);
    m_controller = std::make_unique<TestApplicationController>();
    // A session controller that is already there has sent its signal before the spy could listen,
    // and the wait would run out.
    if (!m_controller->sessionController()) {
        QSignalSpy ready(m_controller.get(), &LMApplicationController::sessionControllerChanged);
        ASSERT_TRUE(ready.wait(30000));
    }
    ASSERT_TRUE(session());
}

void SessionTest::stopProgram()
{
    m_controller.reset();
    m_app.reset();
}

std::string SessionTest::seedAccount(
    const std::string &address, const std::string &secret, std::optional<qint64> legacyId) const
{
    return lmcloud::TestApi::seedAccount(m_app.get(), address, secret, legacyId);
}

void SessionTest::signInThroughSession(const QString &address, const QString &secret)
{
    QSignalSpy created(session(), &LMSessionController::sessionCreated);
    session()->login(address, secret);
    ASSERT_TRUE(created.wait(30000));
}

QList<QJsonObject> SessionTest::backEndActivityLines() const
{
    QFile file(m_root.filePath(QStringLiteral("activity.jsonl")));
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after it: "a\n" splits into
        // "a" and "".
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QList<QJsonObject> SessionTest::backEndActivity() const
{
    QList<QJsonObject> records;
    // A line without "data" adds an empty object, so both lists keep the same indexes.
    for (const QJsonObject &line : backEndActivityLines())
        records.append(line.value(QStringLiteral("data")).toObject());
    return records;
}

LMSessionController *SessionTest::session() const
{
    return m_controller ? m_controller->sessionController() : nullptr;
}

QString SessionTest::galleryFolder(const QString &name) const
{
    return appDataPath() + QStringLiteral("/gallery/") + name;
}

} // namespace shelltest
