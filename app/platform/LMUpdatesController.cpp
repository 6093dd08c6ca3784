/*
 * Turns an updater's signals into one state with an error text and the details of an update, and
 * passes the user's actions on to the updater. The signal handlers store what they receive through
 * setters that stay silent when a value is unchanged. m_interactive joins the two directions: a
 * check or download the user starts sets it, dismiss() clears it, and it decides whether a
 * finished download or a failure is treated as background work.
 */
#include "platform/LMUpdatesController.h"

#include "platform/LMAutoUpdater.h"
#include "platform/LMLogging.h"

#include <QCoreApplication>
#include <QLocale>

LMUpdatesController::LMUpdatesController(QObject *parent)
    : QObject(parent)
{
    attachUpdater(LMAutoUpdater::createForPlatform(this));
}

LMUpdatesController::LMUpdatesController(LMAutoUpdater *updater, QObject *parent)
    : QObject(parent)
{
    attachUpdater(updater);
}

// Null is kept as the mark of a platform without an updater, so m_updater is tested before use.
// Setting the parent here also covers an updater passed in with another parent or none: it is
// destroyed with the controller.
void LMUpdatesController::attachUpdater(LMAutoUpdater *updater)
{
    m_updater = updater;
    if (!m_updater)
        return;
    m_updater->setParent(this);
    connect(m_updater, &LMAutoUpdater::checking, this, &LMUpdatesController::onChecking);
    connect(m_updater, &LMAutoUpdater::upToDate, this, &LMUpdatesController::onUpToDate);
    connect(m_updater, &LMAutoUpdater::updateAvailable, this, &LMUpdatesController::onUpdateAvailable);
    connect(m_updater, &LMAutoUpdater::downloadProgress, this, &LMUpdatesController::onDownloadProgress);
    connect(m_updater, &LMAutoUpdater::updateReady, this, &LMUpdatesController::onUpdateReady);
    connect(m_updater, &LMAutoUpdater::failed, this, &LMUpdatesController::onFailed);
    connect(m_updater, &LMAutoUpdater::requestAppExit, this, &LMUpdatesController::onRequestAppExit);
}

QString LMUpdatesController::currentVersion() const
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("3.5.1") : version;
}

bool LMUpdatesController::hasNativeUi() const
{
    return m_updater && m_updater->hasNativeUi();
}

QString LMUpdatesController::sizeText(qlonglong bytes)
{
    if (bytes <= 0)
        return QString();
    // Binary units in the system's number format: 1572864 / 1048576 gives "1.50 MiB" where the
    // decimal sign is a point.
    return QLocale::system().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

void LMUpdatesController::checkForUpdates()
{
    if (!m_updater) {
        // Assigned directly, not through setErrorString, so the signal goes out on a repeated
        // attempt too, when the text is the same.
        m_errorString = tr("Updates are not available on this platform.");
        emit errorStringChanged();
        setState(Error);
        emit showUpdateDialog();
        return;
    }
    // Set before the check starts, because onFailed reads it to choose between the Error state and
    // a log entry.
    m_interactive = true;
    emit interactiveChanged();
    if (!m_updater->hasNativeUi())
        emit showUpdateDialog();
    m_updater->checkForUpdates(true);
}

void LMUpdatesController::downloadUpdate()
{
    if (!m_updater)
        return;
    m_interactive = true;
    emit interactiveChanged();
    m_updater->downloadUpdate();
}

void LMUpdatesController::installAndRestart()
{
    if (m_updater)
        m_updater->installAndRestart();
}

void LMUpdatesController::dismiss()
{
    m_interactive = false;
    emit interactiveChanged();
    // A download goes on behind a closed dialog and a finished one can still be installed, so
    // these two states are kept. With m_interactive now false, onUpdateReady announces the end of
    // the download through updateReadyInBackground.
    switch (m_state) {
    case Checking:
    case Available:
    case UpToDate:
    case Error:
        setState(Idle);
        break;
    case Idle:
    case Downloading:
    case Ready:
        break;
    }
}

void LMUpdatesController::removeLegacyInstall()
{
    // No older installation is looked for on this platform, so there is nothing to remove.
}

void LMUpdatesController::skipLegacyCleanup()
{
    // Nothing was offered for removal on this platform.
}

void LMUpdatesController::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void LMUpdatesController::setAvailableVersion(const QString &version)
{
    if (m_availableVersion == version)
        return;
    m_availableVersion = version;
    emit availableVersionChanged();
}

void LMUpdatesController::setReleaseNotes(const QString &notes)
{
    if (m_releaseNotes == notes)
        return;
    m_releaseNotes = notes;
    emit releaseNotesChanged();
}

void LMUpdatesController::setFormattedSize(const QString &size)
{
    if (m_formattedSize == size)
        return;
    m_formattedSize = size;
    emit formattedSizeChanged();
}

void LMUpdatesController::setDownloadProgress(int percent)
{
    if (m_downloadProgress == percent)
        return;
    m_downloadProgress = percent;
    emit downloadProgressChanged();
}

void LMUpdatesController::setErrorString(const QString &message)
{
    if (m_errorString == message)
        return;
    m_errorString = message;
    emit errorStringChanged();
}

void LMUpdatesController::onChecking()
{
    setState(Checking);
}

void LMUpdatesController::onUpToDate()
{
    setState(UpToDate);
}

void LMUpdatesController::onUpdateAvailable(const QString &version, const QString &notesMarkdown, qlonglong bytes)
{
    // The details go in before the state, so a listener woken by stateChanged already reads the
    // new version, notes and size.
    setAvailableVersion(version);
    setReleaseNotes(notesMarkdown);
    setFormattedSize(sizeText(bytes));
    setState(Available);
}

void LMUpdatesController::onDownloadProgress(int percent)
{
    // setState ignores repeats, so a run of progress reports gives one stateChanged.
    setState(Downloading);
    setDownloadProgress(percent);
}

void LMUpdatesController::onUpdateReady(const QString &version)
{
    if (!version.isEmpty())
        setAvailableVersion(version);
    setState(Ready);
    if (!m_interactive)
        emit updateReadyInBackground(version);
}

void LMUpdatesController::onFailed(const QString &message)
{
    setErrorString(message);
    if (m_interactive) {
        setState(Error);
        return;
    }
    // The user is not waiting for this result, so the failure is logged and the state returns to
    // Idle instead of Error.
    qCCritical(lmxLoggingCategory) << "Background update failed:" << message;
    setState(Idle);
}

void LMUpdatesController::onRequestAppExit()
{
    QCoreApplication::quit();
}
