/*
 * Turns the standing of the server connection into one state, its texts and two prompts for the
 * pages. refresh fetches the standing, keeps it and derives the state from it; the texts and
 * prompts are computed from these on demand, so one changed signal serves them all. An answer to a
 * prompt is remembered by fingerprint, so a different certificate prompts again.
 */
#include "shell/LMServerConnection.h"

#include <QThread>

#include <algorithm>

using lmcloud::ServerTrust;

LMServerConnection::LMServerConnection(StandingSource source, Confirm confirm, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_confirm(std::move(confirm))
{
    // Reads the first standing at once, so the properties are right before anyone can connect to
    // changed.
    refresh();
}

// The order of the tests decides when several fields are set: online comes before a certificate,
// and a certificate before another version. An offline standing with an unconfirmed certificate
// and otherVersion set gives CertificateUnconfirmed. settled counts only when none of these
// applies.
LMServerConnection::State LMServerConnection::stateOf(const std::optional<lmcloud::RemoteTransport::Standing> &standing)
{
    if (!standing)
        return State::OnThisComputer;
    if (standing->online)
        return State::Connected;
    if (standing->certificate)
        return standing->certificate->verdict == ServerTrust::Verdict::Changed ? State::CertificateChanged
                                                                                : State::CertificateUnconfirmed;
    if (standing->otherVersion)
        return State::OtherVersion;
    return standing->settled ? State::OutOfReach : State::Connecting;
}

void LMServerConnection::refresh()
{
    Q_ASSERT(thread() == QThread::currentThread());
    std::optional<lmcloud::RemoteTransport::Standing> standing = m_source ? m_source() : std::nullopt;
    // Repeated notifications without news must not emit changed. Two empty standings are equal.
    // The fingerprints are compared as one text, so "AB|" and "AB|CD" differ and a newly kept
    // fingerprint counts as news.
    const auto same = [](const auto &a, const auto &b) {
        if (a.has_value() != b.has_value())
            return false;
        if (!a)
            return true;
        const auto fingerprints = [](const auto &s) {
            return s.certificate ? s.certificate->fingerprint + u'|' + s.certificate->keptFingerprint : QString();
        };
        return a->server == b->server && a->settled == b->settled && a->online == b->online
            && a->problem == b->problem && a->otherVersion == b->otherVersion
            && fingerprints(*a) == fingerprints(*b);
    };
    if (same(standing, m_standing))
        return;
    m_standing = std::move(standing);
    // Standing and state change together before the signal; detail relies on this when it reads
    // m_standing for a state that implies one.
    m_state = stateOf(m_standing);
    emit changed();
}

void LMServerConnection::setWaitingWrites(int count)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // A negative count is taken as 0, so -1 after 0 emits nothing.
    count = std::max(0, count);
    if (count == m_waitingWrites)
        return;
    m_waitingWrites = count;
    emit changed();
}

QString LMServerConnection::summary() const
{
    switch (m_state) {
    case State::OnThisComputer:
        return tr("Cases kept on this computer");
    case State::Connecting:
        return tr("Connecting to %1…").arg(server());
    case State::Connected:
        return tr("Connected to %1").arg(server());
    case State::OutOfReach:
        // tr fills in %n and arg fills in %1 afterwards: with 3 writes the text says that 3
        // change(s) wait to be sent.
        return waitingWrites() > 0 ? tr("%1 is out of reach: %n change(s) waiting to be sent", nullptr, waitingWrites())
                                         .arg(server())
                                   : tr("%1 is out of reach: working on this computer's copies").arg(server());
    case State::OtherVersion:
        return tr("%1 is a server of another version").arg(server());
    case State::CertificateUnconfirmed:
        return tr("%1 waits for its certificate to be confirmed").arg(server());
    case State::CertificateChanged:
        return tr("%1 refused: its certificate changed").arg(server());
    }
    // Each state returns inside the switch. Without a default case a compiler can warn when a new
    // state has no text.
    return QString();
}

QString LMServerConnection::detail() const
{
    switch (m_state) {
    case State::OnThisComputer:
    case State::Connected:
    case State::Connecting:
        return QString();
    case State::OutOfReach:
    case State::OtherVersion:
        // Both states come from stateOf only when there is a standing, so m_standing is set here.
        return m_standing->problem;
    case State::CertificateUnconfirmed:
        return tr("This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is\n%2\n"
                  "Compare it with the fingerprint the server printed when it started; accept it only when both "
                  "are the same.")
            .arg(server(), fingerprint());
    case State::CertificateChanged:
        return tr("The certificate of the server %1 has changed, so Lumora does not connect to it.\n"
                  "Confirmed before: %2\nPresented now: %3\n"
                  "If the clinic replaced the server's certificate, remove the confirmed fingerprint (the files in "
                  "the server_trust folder of Lumora's data folder) and connect again to confirm the new one. "
                  "Otherwise someone may stand between this computer and the server: ask whoever runs it.")
            .arg(server(), keptFingerprint(), fingerprint());
    }
    return QString();
}

QString LMServerConnection::fingerprint() const
{
    return m_standing && m_standing->certificate ? m_standing->certificate->fingerprint : QString();
}

QString LMServerConnection::keptFingerprint() const
{
    return m_standing && m_standing->certificate ? m_standing->certificate->keptFingerprint : QString();
}

bool LMServerConnection::certificatePending() const
{
    // An answer covers one fingerprint: after AB was answered, AB stays quiet while CD prompts.
    return m_state == State::CertificateUnconfirmed && fingerprint() != m_answeredFingerprint;
}

void LMServerConnection::acceptCertificate()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!certificatePending())
        return;
    QString error;
    // A failure leaves m_answeredFingerprint as it was, so the prompt stays and can be accepted
    // again. A missing m_confirm fails the same way, with an empty reason.
    if (!m_confirm || !m_confirm(fingerprint(), &error)) {
        emit certificateFailed(tr("The fingerprint could not be kept: %1").arg(error));
        return;
    }
    // Shown no more while the connection tries again with it.
    m_answeredFingerprint = fingerprint();
    // Emitted here as well because refresh stays silent when the standing is still the same, and
    // the prompt has to go in either case.
    emit changed();
    refresh();
}

bool LMServerConnection::refusalPending() const
{
    return m_state == State::CertificateChanged && fingerprint() != m_closedRefusal;
}

void LMServerConnection::closeRefusal()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!refusalPending())
        return;
    // Hides the message only: the state stays CertificateChanged, and summary and detail go on
    // saying so.
    m_closedRefusal = fingerprint();
    emit changed();
}

void LMServerConnection::declineCertificate()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!certificatePending())
        return;
    // The connection is not told: the state stays CertificateUnconfirmed and only the prompt goes.
    m_answeredFingerprint = fingerprint();
    emit changed();
}
