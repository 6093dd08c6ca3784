// The session's activity log and its check of the lowest allowed application version.

#include "shell/LMSessionController.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMContextGuard.h"
#include "platform/LMLogging.h"
#include "shell/LMApplicationController.h"
#include "shell/LMCallable.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkReply>
#include <QThread>
#include <QVersionNumber>

namespace {

const QString activityFunction = QStringLiteral("lmx-logActivity");
const std::string configDocumentPath = "lmx_config/general";
const std::string minimumVersionField = "min_application_version";

} // namespace

// Static, so callers without a controller can log. The session comes from instance(), and the
// event is dropped when there is none or nobody is signed in. The token sent is the stored
// m_idToken; no refresh is started for a log line.
void LMSessionController::logActivity(const QString &event, const QVariantMap &details, bool success)
{
    LMSessionController *session = instance();
    if (!session || !session->hasSignedInUser())
        return;
    const QJsonObject record {
        { QStringLiteral("event"), event },
        { QStringLiteral("success"), success },
        { QStringLiteral("details"), QJsonObject::fromVariantMap(details) },
        { QStringLiteral("client"), QJsonObject::fromVariantMap(sessionClientInfo()) },
    };
    LMCallable::post(activityFunction, record, session->m_idToken, session, [](QNetworkReply *reply) {
        if (!reply)
            return; // nothing was sent (no ID token yet)
        // The reply is its own context object, so the handler depends on neither the session nor
        // the controller and still frees the reply after a logout. It is freed with deleteLater
        // because it is still emitting finished here.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            if (reply->error() != QNetworkReply::NoError) {
                qCWarning(lmxLoggingCategory).noquote()
                    << "Activity log failed:" << reply->errorString() << QString::fromUtf8(reply->readAll());
            }
            reply->deleteLater();
        });
    });
}

// Decides whether the session may start. Only a readable minimum that is higher than this version
// refuses it; a failed read, a missing document or a field that is not a string lets the session
// go on, so a configuration problem locks nobody out.
void LMSessionController::verifyApplicationVersion()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // One read at a time: a second call while the first is out would otherwise lead to a second
    // activation.
    if (m_versionCheckPending)
        return;
    firebase::App *app = firebase::App::GetInstance();
    firebase::firestore::Firestore *firestore = app ? firebase::firestore::Firestore::GetInstance(app) : nullptr;
    if (!firestore) {
        m_versionCheckPassed = true;
        activateSession();
        return;
    }
    m_versionCheckPending = true;
    // Copied now and compared in the completion, so an answer that arrives after a logout or a
    // change of user is recognised as belonging to an earlier session.
    const std::uint64_t serial = m_sessionSerial;
    const LMContextGuard guard(this);
    firestore->Document(configDocumentPath)
        .Get()
        .OnCompletion([guard, serial, this](const firebase::Future<firebase::firestore::DocumentSnapshot> &result) {
            // Runs on a thread of the cloud client, so it only fills these two local strings;
            // members are touched in the posted function on the GUI thread.
            QString required;
            QString error;
            if (result.error() != 0) {
                error = QString::fromUtf8(result.error_message());
            } else if (const firebase::firestore::DocumentSnapshot *snapshot = result.result();
                       snapshot && snapshot->exists()) {
                const firebase::firestore::FieldValue field = snapshot->Get(minimumVersionField);
                if (field.is_string())
                    required = QString::fromStdString(field.string_value());
            }
            guard.post(
                [this, serial, required, error] {
                    // Compared before the pending flag is cleared, because by now that flag may
                    // belong to a later session's check.
                    if (serial != m_sessionSerial)
                        return; // the session it was read for has ended; a later one checks anew
                    m_versionCheckPending = false;
                    if (!hasSignedInUser())
                        return;
                    if (!error.isEmpty()) {
                        qCWarning(lmxLoggingCategory).noquote()
                            << "Minimum version fetch failed, allowing session:" << error;
                    }
                    // Normalising drops trailing zeros, without which QVersionNumber puts 2.10
                    // below 2.10.0. With a minimum of "2.10.0", version 2.9.3 is refused (9 < 10)
                    // and 2.10 is accepted. Text without a leading number gives no segments, and
                    // the comparison is then skipped.
                    const QVersionNumber minimum = QVersionNumber::fromString(required).normalized();
                    const QVersionNumber current = LMApplicationController::applicationVersionNumber().normalized();
                    if (minimum.segmentCount() > 0 && current.segmentCount() > 0 && current < minimum) {
                        rejectUnsupportedVersion(required, QStringLiteral("client"));
                        return;
                    }
                    m_versionCheckPassed = true;
                    // The exchange takes the flag, so a sign-in is logged as "login" once, and a
                    // session resumed from an earlier run is not logged as one.
                    if (m_interactiveLogin->exchange(false))
                        logActivity(QStringLiteral("login"), QVariantMap(), true);
                    activateSession();
                },
                LMContextGuard::Delivery::Queued);
        });
}

void LMSessionController::rejectUnsupportedVersion(const QString &requiredVersion, const QString &enforcedBy)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString currentVersion = QCoreApplication::applicationVersion();
    // Taken before endSession, so the details of both log events carry the same value and the flag
    // does not linger into the next sign-in.
    const bool interactive = m_interactiveLogin->exchange(false);
    const QVariantMap details {
        { QStringLiteral("required_version"), requiredVersion },
        { QStringLiteral("current_version"), currentVersion },
        { QStringLiteral("interactive"), interactive },
        { QStringLiteral("enforced_by"), enforcedBy },
    };
    // A session refused before it became active counts as a failed login. This has to be logged
    // before endSession, which signs the user out, as logActivity sends nothing without a
    // signed-in user.
    if (!m_sessionActive)
        logActivity(QStringLiteral("login"), details, false);
    endSession(QStringLiteral("version_unsupported"), details);
    // Emitted last, so receivers find the session already ended.
    emit applicationVersionUnsupported(requiredVersion, currentVersion);
}
