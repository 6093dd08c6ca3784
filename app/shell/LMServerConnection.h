#pragma once

#include "cloudclient/transport/RemoteTransport.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// Where the program stands with the place of its cases, for the pages: on this computer, or connecting
// to, connected to, out of reach of a clinic server (with the writes waiting to be sent), a server of
// another version, or one whose certificate waits for the user's confirmation or changed. It reads the
// connection's standing when told that it changed (refresh: the connection lives on threads of its own
// and posts that to this thread). The writes waiting are those of the open case's outbox, set by the owner.
//
// The first certificate of a server that the system does not trust is shown once (certificatePending):
// accepting keeps its fingerprint and connects at once; declining leaves the server out of reach for this
// run. A changed certificate is refused: the message names both fingerprints and what to do, and is shown
// once (refusalPending) until closed, also while someone works on a page that shows only the state.
// Lives on the GUI thread.
class LMServerConnection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The connection is the application controller's")
    Q_PROPERTY(State state READ state NOTIFY changed)
    // The state in a few words, for the gallery's card and the design page's sync label.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The longer explanation (why it is out of reach, what to do); empty when all is well.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString server READ server NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)
    Q_PROPERTY(QString keptFingerprint READ keptFingerprint NOTIFY changed)
    Q_PROPERTY(int waitingWrites READ waitingWrites NOTIFY changed)
    // The certificate prompt is to be shown: a first certificate, not yet accepted or declined this run.
    Q_PROPERTY(bool certificatePending READ certificatePending NOTIFY changed)
    // The refusal of a changed certificate is to be shown: not yet closed this run for that certificate.
    Q_PROPERTY(bool refusalPending READ refusalPending NOTIFY changed)

public:
    enum class State { OnThisComputer, Connecting, Connected, OutOfReach, OtherVersion, CertificateUnconfirmed,
        CertificateChanged };
    Q_ENUM(State)

    // The standing of the server connection, nullopt on this computer.
    using StandingSource = std::function<std::optional<lmcloud::RemoteTransport::Standing>()>;
    // Keeps the fingerprint for the server and connects; false, with the reason, when it could not.
    using Confirm = std::function<bool(const QString &fingerprint, QString *error)>;

    explicit LMServerConnection(StandingSource source, Confirm confirm, QObject *parent = nullptr);

    State state() const { return m_state; }
    QString summary() const;
    QString detail() const;
    QString server() const { return m_standing ? m_standing->server : QString(); }
    QString fingerprint() const;
    QString keptFingerprint() const;
    int waitingWrites() const { return m_waitingWrites; }
    // What the open case still owes the server (0 without one).
    void setWaitingWrites(int count);
    bool certificatePending() const;
    bool refusalPending() const;

    Q_INVOKABLE void acceptCertificate();
    Q_INVOKABLE void declineCertificate();
    Q_INVOKABLE void closeRefusal();
    // Reads the standing now: its source changed, or was replaced.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    // The confirmation could not be kept; the message says why.
    void certificateFailed(const QString &message);

private:
    static State stateOf(const std::optional<lmcloud::RemoteTransport::Standing> &standing);

    StandingSource m_source;
    Confirm m_confirm;
    std::optional<lmcloud::RemoteTransport::Standing> m_standing;
    State m_state = State::OnThisComputer;
    int m_waitingWrites = 0;
    QString m_answeredFingerprint; // the first certificate the user answered this run
    QString m_closedRefusal; // the changed certificate whose refusal the user closed this run
};
