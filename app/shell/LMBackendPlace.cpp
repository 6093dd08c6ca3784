/*
 * Holds the choice between keeping cases on this computer and on a clinic server, and stores it in
 * two settings keys. Reloading takes the environment's address first and reads the settings only
 * without one. Choosing a place checks the address, writes the settings and only then updates the
 * live object, so a failed check or write leaves its place unchanged. Typed and stored addresses
 * pass through one normalizer, and gallery folder names build on it too, which makes different
 * spellings of a server compare equal.
 */
#include "shell/LMBackendPlace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QThread>
#include <QUrl>

namespace {

const QString placeKey = QStringLiteral("cases/place");
const QString serverKey = QStringLiteral("cases/server");
const QString serverPlaceValue = QStringLiteral("server");
const QString computerPlaceValue = QStringLiteral("computer");

} // namespace

LMBackendPlace::LMBackendPlace(QObject *parent)
    : QObject(parent)
{
    reload();
}

void LMBackendPlace::reload()
{
    const QString override = qEnvironmentVariable("LUMORA_SERVER");
    // A variable set to an empty string counts as unset, so the settings then decide.
    m_fixed = !override.isEmpty();
    if (m_fixed) {
        m_kind = Kind::ClinicServer;
        m_serverAddress = override;
        return;
    }
    const QSettings settings;
    QString problem;
    const QString address = normalizedAddress(settings.value(serverKey).toString(), &problem);
    // A stored server choice whose address no longer normalizes falls back to this computer. The
    // address itself is kept below even when the place is this computer.
    const bool onServer = settings.value(placeKey).toString() == serverPlaceValue && !address.isEmpty();
    m_kind = onServer ? Kind::ClinicServer : Kind::ThisComputer;
    m_serverAddress = address;
}

QString LMBackendPlace::description() const
{
    if (m_kind == Kind::ThisComputer)
        return tr("Cases kept on this computer");
    return tr("Cases kept on the clinic server %1").arg(QUrl(m_serverAddress).authority());
}

QString LMBackendPlace::normalizedAddress(const QString &typed, QString *problem)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        *problem = tr("Type the clinic server's address, for example server.clinic.lan:8443.");
        return QString();
    }
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() && !url.hasFragment();
    if (url.scheme() != QLatin1String("https") || !plain) {
        *problem = tr("\"%1\" is not a server address: type its name or IP address, and its port after a colon "
                      "when it is not %2.")
                       .arg(text)
                       .arg(defaultServerPort);
        return QString();
    }
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(url.host());
    address.setPort(url.port(defaultServerPort));
    problem->clear();
    return address.toString();
}

QString LMBackendPlace::galleryFolder(
    const QString &galleriesRoot, Kind kind, const QString &serverAddress, const QString &userId)
{
    const QDir root(galleriesRoot);
    if (kind == Kind::ThisComputer)
        return root.filePath(userId);
    // The address never becomes a path itself: two spellings of one server share the folder, and nothing
    // in the address can reach outside it.
    QString problem;
    // The address may arrive unnormalized, as the environment's does. One that cannot be
    // normalized is hashed as it stands.
    const QString address = normalizedAddress(serverAddress, &problem);
    const QByteArray digest
        = QCryptographicHash::hash((address.isEmpty() ? serverAddress : address).toUtf8(), QCryptographicHash::Sha256);
    return root.filePath(QStringLiteral("servers/") + QString::fromLatin1(digest.toHex().left(32)) + u'/' + userId);
}

bool LMBackendPlace::choose(Kind kind, const QString &typedAddress)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_fixed) {
        setProblem(tr("This run was started for the server %1; start Lumora without LUMORA_SERVER to choose "
                      "another place.")
                       .arg(m_serverAddress));
        return false;
    }
    QString address;
    if (kind == Kind::ClinicServer) {
        QString problem;
        address = normalizedAddress(typedAddress, &problem);
        if (address.isEmpty()) {
            setProblem(problem);
            return false;
        }
    }
    setProblem(QString());
    QSettings settings;
    settings.setValue(placeKey, kind == Kind::ClinicServer ? serverPlaceValue : computerPlaceValue);
    // The last server stays typed in for the next time it is chosen.
    if (kind == Kind::ClinicServer)
        settings.setValue(serverKey, address);
    // Forces the write now, so that status() reports a failure before the members change and the
    // signal goes out.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        setProblem(tr("The place could not be kept in the settings; it stays as it was."));
        return false;
    }
    // The address counts only for a server: choosing the same place again succeeds without a
    // signal, and moving to this computer leaves the last address in m_serverAddress.
    const bool changed = kind != m_kind || (kind == Kind::ClinicServer && address != m_serverAddress);
    m_kind = kind;
    if (kind == Kind::ClinicServer)
        m_serverAddress = address;
    if (changed)
        emit placeChanged();
    return true;
}

// Static, so it changes the settings alone and emits nothing; an existing object sees the new
// place at its next reload(), unless the environment overrides it.
bool LMBackendPlace::keepServerAddress(const QString &typedAddress, QString *problem)
{
    const QString address = normalizedAddress(typedAddress, problem);
    if (address.isEmpty())
        return false;
    QSettings settings;
    settings.setValue(placeKey, serverPlaceValue);
    settings.setValue(serverKey, address);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    *problem = tr("The server could not be kept in the settings.");
    return false;
}

void LMBackendPlace::setProblem(const QString &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit problemChanged();
}
