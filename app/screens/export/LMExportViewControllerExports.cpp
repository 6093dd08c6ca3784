// The exports of the export screen (an image of the panels, the design's strokes as STL, the case's image
// set), the default file name, the case id and the simulation display mode.
#include "screens/export/LMExportViewController.h"

#include "case/LMCaseFile.h"
#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFileLocations.h"
#include "screens/base/LMShownScene.h"
#include "simulation/SmileSimulationLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

using namespace LibVellox;

namespace {

// Without a shared client the event is dropped, so callers can record one at any time without
// checking first.
void recordEvent(const QString &name, const QVariantMap &properties)
{
    if (QMixpanel *client = sharedMixpanel())
        client->insertEvent(name, properties);
}

// A whole number without a decimal point, a fraction with its digits.
QString shortestNumber(double value)
{
    // With the shortest form a width of 1920.0 is written as "1920" and 2.5 as "2.5", which keeps
    // the sizes in the events readable.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Replaces the file at `to` by the one at `from` in one step.
bool replaceFile(const QString &from, const QString &to)
{
    // The overload with an error code is used so that a failed rename comes back as false instead
    // of as an exception. A rename works only within one file system, which is why
    // temporaryPathFor puts its file beside the destination.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
        std::filesystem::path(QFile::encodeName(to).toStdString()), error);
    return !error;
}

} // namespace

// Gives the three values that performExport tests before it queues a task. The free space is what
// the current user may use, which can be less than what is free on the volume.
LMExportStorageState LMExportViewController::systemStorageState(const QString &directory)
{
    const QStorageInfo storage(directory);
    return { storage.isValid(), storage.isReady(), storage.bytesAvailable() };
}

// Drops what cannot stand in a file name, then outer spaces and leading dots. For example "
// ..Ann/Lee: " loses the slash and the colon, is trimmed to "..AnnLee" and ends as "AnnLee". The
// result may be empty, so the caller needs a substitute of its own.
QString LMExportViewController::fileNameSafe(const QString &text)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        if (refused.contains(c) || c.category() == QChar::Other_Control)
            continue;
        safe.append(c);
    }
    // The trim has to come before the dots are counted, since the count starts at the first
    // character and a leading space would end it at zero. The second trim, in the return, takes
    // away a space that stood behind the dots: ". Ann" becomes "Ann".
    safe = safe.trimmed();
    qsizetype dots = 0;
    while (dots < safe.size() && safe.at(dots) == QLatin1Char('.'))
        ++dots;
    return safe.mid(dots).trimmed();
}

QString LMExportViewController::defaultFilename() const
{
    QString name;
    // Both names go into one arg call, so a "%2" typed in the first name is not taken for a
    // placeholder. The trim removes the joining space when one of the two names is missing.
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        name = fileNameSafe(QStringLiteral("%1 %2").arg(caseFile->firstName(), caseFile->lastName()).trimmed());
    // Reached without an open case, with both names blank, and with names made up only of refused
    // characters.
    if (name.isEmpty())
        name = tr("Unnamed");
    // Named after the program, as the person knows it.
    return QStringLiteral("LMX - %1").arg(name);
}

QString LMExportViewController::activeCaseId() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    // An empty id means that no case is open.
    return caseFile ? caseFile->id() : QString();
}

// For "/x/a.jpg" this gives "/x/.a.jpg.", twelve random hex digits and ".part". The random part
// keeps two exports to the same destination apart, both on disk and as keys of m_pendingExports.
QString LMExportViewController::temporaryPathFor(const QString &destination)
{
    const QFileInfo target(destination);
    const QString random = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return target.dir().filePath(QStringLiteral(".%1.%2.part").arg(target.fileName(), random));
}

// The task is given the temporary path, not the destination. The entry in m_pendingExports is what
// lets exportDone find the way back from that path to the destination, so it is made before the
// task is queued.
void LMExportViewController::queueExport(RenderTask &task, const QString &destination)
{
    const QString temporary = temporaryPathFor(destination);
    task.setPath(temporary);
    // Whether the file is handed on is fixed here: changing m_exportDestination while the task
    // runs does not alter how its result is treated.
    m_pendingExports.insert(temporary, PendingExport { destination, m_exportDestination != LocalFile });
    if (VelloxItem *item = velloxItem()) {
        item->queueExportTask(task);
    } else {
        // Without a render item nothing will ever run the task.
        m_pendingExports.remove(temporary);
        emit exportErrorFileNotWritable();
    }
}

// An empty result means that the error signal has already been emitted, so the caller just returns
// and must not report it again. The extension is expected with its dot.
QString LMExportViewController::exportFilePath(const QString &destPath, const QString &extension)
{
    // For these destinations destPath plays no part; the name is a fresh UUID, which also keeps
    // the case's names out of it.
    if (m_exportDestination != LocalFile) {
        // Handed on to another program: kept in a folder of the user's own, never the shared temporary one.
        const QString folder = makePrivateWorkFolder();
        if (folder.isEmpty()) {
            emit exportErrorFileNotWritable();
            return {};
        }
        return QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithBraces) + extension);
    }
    QString path = LMFileLocations::localFileOf(destPath);
    if (path.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Export refused: the destination is not a local file";
        emit exportErrorFileNotWritable();
        return {};
    }
    // The comparison heeds letter case. Names built by exportFileUrl already carry the lower-case
    // suffix and pass unchanged, while "a" becomes "a.jpg".
    if (!path.endsWith(extension))
        path += extension;
    return path;
}

void LMExportViewController::performExport(
    const QString &format, int sizePct, const QString &destPath, const QVariant &effects)
{
    Q_UNUSED(sizePct);
    RenderTask task;
    task.setType(RenderTask::Export);
    task.setFormat(format.toLower());
    task.setSize(m_exportSize);
    task.setScale(1.0f);
    for (const QString &effect : effects.toStringList())
        task.addEffects(effect);

    const QString extension = QStringLiteral(".%1").arg(format.toLower());
    const QString path = exportFilePath(destPath, extension);
    if (path.isEmpty())
        return;
    // The path holds the patient's name, and log lines become crash breadcrumbs: only the kind is logged.
    qCDebug(lmxLoggingCategory).noquote() << "Render output path: <withheld>" + extension;

    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    // The folder has to be writable even when the target already exists, because the temporary
    // file is created there and then renamed over the target.
    if ((file.exists() && (!file.isWritable() || file.isDir())) || !folder.isDir() || !folder.isWritable()) {
        emit exportErrorFileNotWritable();
        return;
    }
    // The folder is probed rather than the file, which may not exist yet.
    const LMExportStorageState storage = m_storageProbe(folder.absoluteFilePath());
    // This comes before the test for space: QStorageInfo reports -1 bytes for an invalid volume,
    // which would otherwise be announced as a full disk.
    if (!storage.valid || !storage.ready) {
        emit exportErrorFileNotWritable();
        return;
    }
    // Exactly the minimum is refused too; there has to be more than that.
    if (storage.bytesAvailable <= minimumFreeBytes) {
        emit exportErrorLessThan50MBAvailable();
        return;
    }

    queueExport(task, path);
    // The event marks the request, not its outcome, which is known only once exportDone runs.
    recordEvent(QStringLiteral("Perform Export"),
        { { QStringLiteral("Format"), format },
            { QStringLiteral("Size"),
                QStringLiteral("%1x%2").arg(
                    shortestNumber(m_exportSize.width()), shortestNumber(m_exportSize.height())) },
            { QStringLiteral("PanelLayout"), m_currentLayout.name() } });
}

void LMExportViewController::performExport(const QString &format, int sizePct, const QString &destPath)
{
    // An invalid QVariant converts to an empty string list, so this form exports without effects.
    performExport(format, sizePct, destPath, QVariant());
}

void LMExportViewController::performSTLExport(const QString &destPath)
{
    // Checked before anything else, so that a design without strokes neither queues a task nor
    // touches the destination.
    if (stlFacetCount() == 0) {
        // A file of a header and no facets is of no use to anyone: the page says why there is none.
        emit exportErrorNothingToExport();
        return;
    }
    RenderTask task;
    task.setType(RenderTask::Export);
    task.setFormat(QString::fromLatin1(RenderTask::stlFormat));
    const QString extension = QStringLiteral(".stl");
    QString path = LMFileLocations::localFileOf(destPath);
    if (path.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Export refused: the destination is not a local file";
        emit exportErrorFileNotWritable();
        return;
    }
    if (!path.endsWith(extension))
        path += extension;
    qCDebug(lmxLoggingCategory).noquote() << "Render output path: <withheld>" + extension;
    queueExport(task, path);
    recordEvent(QStringLiteral("Perform Export"), { { QStringLiteral("Format"), QStringLiteral("stl") } });
}

quint32 LMExportViewController::stlFacetCount() const
{
    // The node exports the strokes of the first panel's scene.
    const std::shared_ptr<DrawContext> context = drawContext();
    // Panel 0 may be read only once a panel is known to exist. A missing context, panel or scene
    // counts as zero facets, which performSTLExport reports as nothing to export.
    if (!context || context->renderPanelCount() == 0)
        return 0;
    SceneLock lock(context->renderPanelAt(0)->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    return scene ? scene->activeLayerStrokeFacetCount() : 0;
}

QString LMExportViewController::exportFolder() const
{
    QSettings settings;
    const QString last = settings.value(QLatin1String(lastFolderKey)).toString();
    // A remembered folder that is gone, such as one on an unplugged drive, is passed over but
    // stays in the settings, so it is offered again when it is back.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last).toString();
    // Never the folder the program was started from: the user's pictures folder, made when it is missing
    // (a new account has none yet), else the home folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // mkpath also succeeds when the folder already exists, so one call covers both cases.
    if (!pictures.isEmpty() && QDir().mkpath(pictures))
        return QUrl::fromLocalFile(pictures).toString();
    return QUrl::fromLocalFile(QDir::homePath()).toString();
}

// Called by exportDone only for files that were not handed on; otherwise the private work folder
// would be offered as the next export folder.
void LMExportViewController::rememberExportFolder(const QString &writtenFile)
{
    const QString folder = QFileInfo(writtenFile).absolutePath();
    QSettings settings;
    // An unchanged folder returns early, so exportFolderChanged is emitted only for a real change.
    if (settings.value(QLatin1String(lastFolderKey)).toString() == folder)
        return;
    settings.setValue(QLatin1String(lastFolderKey), folder);
    emit exportFolderChanged();
}

// An empty result tells the caller that the folder or the name cannot be used. With kind "JPG",
// the name "Smile.JPG" loses its four-character suffix and comes back as "Smile.jpg" in the
// folder; "Smile" gives the same.
QString LMExportViewController::exportFileUrl(const QString &folderUrl, const QString &name, const QString &kind) const
{
    const QString folder = LMFileLocations::localFileOf(folderUrl);
    QString fileName = name.trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || fileName.isEmpty() || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return {};
    // A name, not a path: it stays in the folder shown.
    for (const QChar c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return {};
    }
    const QString extension = QLatin1Char('.') + (kind.compare(QLatin1String("STL"), Qt::CaseInsensitive) == 0
            ? QString::fromLatin1(RenderTask::stlFormat)
            : kind.toLower());
    // The suffix in any letter case is the suffix, written as the exports write it.
    if (fileName.endsWith(extension, Qt::CaseInsensitive))
        fileName.chop(extension.size());
    // A name that was nothing but the suffix, such as ".jpg", has nothing left after the chop.
    if (fileName.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(folder).filePath(fileName + extension)).toString();
}

bool LMExportViewController::fileExists(const QString &fileUrl) const
{
    return LMFileLocations::exists(fileUrl);
}

QString LMExportViewController::parentFolderOf(const QString &folderUrl) const
{
    return LMFileLocations::parentFolderOf(folderUrl);
}

QString LMExportViewController::localPathOf(const QString &fileUrl) const
{
    return LMFileLocations::localPathOf(fileUrl);
}

QString LMExportViewController::exportPreviewSource(const QVariant &effects) const
{
    // As wide as the page's preview, the output's shape.
    const QSizeF output = m_exportSize.isValid() && !m_exportSize.isEmpty() ? m_exportSize : QSizeF(16, 9);
    // The height follows from the width by the output's proportions: 1600 by 900 gives nine
    // sixteenths of previewWidth. The lower limit of 1 keeps a very flat output from rounding to
    // an image without height.
    const int height = std::max(1, int(std::lround(double(previewWidth) * output.height() / output.width())));
    QStringList names;
    for (const QString &effect : effects.toStringList())
        names.append(QString::fromLatin1(QUrl::toPercentEncoding(effect)));
    // The "-" stands in for an empty list, so the path keeps the same number of parts. The stamp
    // rises with each call because QML caches images by their URL and would otherwise go on
    // showing the earlier preview.
    return QStringLiteral("image://preview/export/%1/%2/%3/%4")
        .arg(previewWidth)
        .arg(height)
        .arg(names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(',')))
        .arg(++m_previewStamp);
}

QString LMExportViewController::localFolderFromUrl(const QString &destFolder)
{
    const QUrl url(destFolder);
    if (url.scheme().isEmpty())
        return destFolder;
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

void LMExportViewController::exportMLPackage(const QString &destFolder)
{
    const QString folder = localFolderFromUrl(destFolder);
    if (folder.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Image set refused: the destination is not a local folder";
        emit exportErrorFileNotWritable();
        return;
    }
    RenderTask task;
    task.setType(RenderTask::ImageSet);
    // The path is the destination folder itself, with no temporary file and no entry in
    // m_pendingExports, so exportDone reports this task's result without renaming anything.
    task.setPath(folder);
    task.setFormat(QStringLiteral("JPG"));
    task.setSize(QSizeF(imageSetSide, imageSetSide));
    task.setScale(1.0f);
    if (VelloxItem *item = velloxItem())
        item->queueRenderTask(task);
    else
        emit exportErrorFileNotWritable();
}

// Completes what queueExport began: the temporary file is moved over the destination only after
// the task has succeeded. When rendering fails, a file already at the destination therefore stays
// as it was.
void LMExportViewController::exportDone(RenderTask task)
{
    if (task.type() != RenderTask::Export && task.type() != RenderTask::ImageSet)
        return;
    const auto pending = m_pendingExports.constFind(task.path());
    // A task without an entry wrote straight to its own path, as the image set does, so that path
    // is what is reported.
    if (pending == m_pendingExports.constEnd()) {
        if (task.succeeded())
            emit exportCompleted(task.path());
        else
            emit exportErrorFileNotWritable();
        return;
    }
    // Both values are copied out first, because erasing the entry invalidates the iterator they
    // are read through.
    const QString destination = pending->destination;
    const bool handedOn = pending->handedOn;
    m_pendingExports.erase(pending);
    // The order matters: the rename is tried only after a successful task, and access is narrowed
    // only on the file in its final place, and only if it is handed on. If one step fails, the
    // rest are skipped and the export counts as failed.
    if (task.succeeded() && replaceFile(task.path(), destination) && (!handedOn || narrowToOwner(destination))) {
        if (!handedOn)
            rememberExportFolder(destination);
        emit exportCompleted(destination);
        return;
    }
    // The node's error text names the file, so it stays out of the log.
    qCWarning(lmxLoggingCategory) << "An export could not be written";
    QFile::remove(task.path());
    emit exportErrorFileNotWritable();
}

void LMExportViewController::setSimulationViewMode(int mode)
{
    qCDebug(lmxLoggingCategory).noquote() << "Simulation Display mode changed to: " + QString::number(mode);
    {
        // The block ends the life of this object before the event is recorded below.
        const LMShownScene shown(drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const auto simulation = layer
            ? std::dynamic_pointer_cast<SmileSimulationLayer>(layer->childByKey(ContentLayer::simulationLayerKey))
            : nullptr;
        if (simulation) {
            // Only zero or not zero counts here: 0 hides the simulation, while 1 and 2 show it in
            // the same way.
            if (mode != 0) {
                simulation->showSimulation();
                const std::shared_ptr<Sprite> photo = layer->primaryPhoto();
                const auto lipMask
                    = std::dynamic_pointer_cast<MaskLayer>(layer->childByKey(ContentLayer::lipMaskLayerKey));
                const std::shared_ptr<SceneElement> shadow = lipMask ? lipMask->mouthShadow() : nullptr;
                // The mouth shadow goes with a photo drawn in its plain colours: any colour other
                // than opaque white, such as a tint or a lowered opacity, switches it off.
                if (photo && shadow)
                    shadow->setActive(photo->color() == Sprite::opaqueWhiteColor, true);
            } else {
                simulation->hideSimulation();
            }
        }
    }
    static const char *const modeNames[] = { "Lines", "Fills", "Both" };
    // The range is tested before the array is read, so -1 or 3 is recorded as "Unknown". The event
    // is recorded even when the scene has no simulation layer.
    const QString modeName = mode >= 0 && mode < 3 ? QString::fromLatin1(modeNames[mode]) : QStringLiteral("Unknown");
    recordEvent(QStringLiteral("Simulation Display"),
        { { QStringLiteral("Mode"), modeName }, { QStringLiteral("PanelLayout"), m_currentLayout.name() },
            { QStringLiteral("Panel"), uint(focusPanel()) } });
}
