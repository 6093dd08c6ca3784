#pragma once

#include "CallableCaptureServer.h"
#include "ShellTestSupport.h"

#include "cloudclient/firebase/App.h"
#include "shell/LMApplicationController.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

class LMSessionController;

namespace shelltest {

// Stands in for the system browser: QDesktopServices hands it the addresses of its scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }
};

// An application controller whose product web site is the test's.
class TestApplicationController : public LMApplicationController
{
public:
    QString websiteBase;
    QString websiteBaseURL() const override { return websiteBase; }
};

// The program's cloud side in-process: the default cloud app on the embedded back-end in a temporary root
// (cheapest password hashing), the application controller on it, and the activity log's callable
// functions answered by a capture server on the loopback interface, unless a test starts the program
// with the back-end's own listener.
class SessionTest : public ShellTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    enum class Functions { Captured, BackEnd };
    // Creates the default cloud app (with the "lmx_backend" members of `overrides`) and the controller,
    // and waits for the session controller.
    void startProgram(Functions functions = Functions::Captured, const QJsonObject &overrides = {});
    // Deletes the controller, then the cloud app; the back-end's root stays.
    void stopProgram();

    std::string seedAccount(
        const std::string &email, const std::string &password, std::optional<qint64> legacyId = std::nullopt) const;
    // Signs in through the session controller and waits for its sessionCreated.
    void signInThroughSession(const QString &email, const QString &password);
    // The back-end's activity log: the "data" of each line, in order.
    QList<QJsonObject> backEndActivity() const;
    // The back-end's activity log lines, whole.
    QList<QJsonObject> backEndActivityLines() const;

    LMSessionController *session() const;
    firebase::App *cloudApp() const { return m_app.get(); }
    TestApplicationController *controller() const { return m_controller.get(); }
    QString galleryFolder(const QString &name) const;

    static constexpr const char *email = "ada@example.com";
    static constexpr const char *password = "correct horse battery";

    QTemporaryDir m_root;
    CallableCaptureServer m_functions;
    std::unique_ptr<firebase::App> m_app;
    std::unique_ptr<TestApplicationController> m_controller;
};

} // namespace shelltest
