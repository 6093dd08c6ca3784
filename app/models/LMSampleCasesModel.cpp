/*
 * Downloads a JSON list of sample cases and shows its elements as rows, but only after a signature
 * over the same bytes has been verified. loadData fetches the manifest, then the signature, and
 * hands both to checkSignature, which leads either to loadManifestFinished or to rejectSignature;
 * a failed manifest download ends in loadManifestError. Each of these ends clears the loading
 * state, and the rows are replaced solely when the JSON parses. On failure errorLoading is emitted
 * last, so its receivers already find the loading and failure properties set.
 */
#include "models/LMSampleCasesModel.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "models/SampleManifestSignature.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLanguageChangeNotifier.h"
#include "platform/LMLogging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

LMSampleCasesModel::LMSampleCasesModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { IdRole, "id" }, { NameRole, "name" }, { PreviewRole, "preview" }, { UrlRole, "url" },
        { SampleIdRole, "sampleId" }, { Qt::ToolTipRole, "toolTip" } }
    , m_manifestReference(SampleManifestSignature::storageReference(SampleManifestSignature::manifestPath()))
    , m_signatureReference(SampleManifestSignature::storageReference(SampleManifestSignature::signaturePath()))
{
    if (LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance()) {
        connect(notifier, &LMLanguageChangeNotifier::languageChanged, this, [this] {
            // The failure code stays the same, but failureMessage is translated on reading and
            // shares this notify signal, so bindings fetch the text in the new language.
            if (m_failure != NoFailure)
                emit failureChanged();
        });
    }
    // Nobody outside can connect before the constructor returns, so the loading signal of this
    // first load goes unheard there; the property has to be read instead.
    loadData();
}

LMSampleCasesModel::~LMSampleCasesModel() = default;

void LMSampleCasesModel::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged();
}

void LMSampleCasesModel::setFailure(Failure failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    emit failureChanged();
}

LMSampleCasesModel::Failure LMSampleCasesModel::failureOfDownloadError(int storageErrorCode)
{
    // Only a missing object counts as nothing published. Every other code, including the -1 that
    // loadData passes when a reference is invalid, becomes ServerUnreachable.
    return storageErrorCode == firebase::storage::kErrorObjectNotFound ? NothingPublished : ServerUnreachable;
}

QString LMSampleCasesModel::failureMessage() const
{
    switch (m_failure) {
    case ServerUnreachable:
        return tr("Sample cases are downloaded from the internet, and this computer cannot reach the server. "
                  "Check its internet connection, then try again.");
    case NothingPublished:
        return tr("Sample cases are downloaded from the server, which publishes none at the moment.");
    case ManifestRefused:
        return tr("The list of sample cases that the server sent could not be verified, so none is shown. "
                  "Try again later.");
    case NoFailure:
        break;
    }
    return QString();
}

void LMSampleCasesModel::loadData()
{
    // The old failure is cleared but the rows stay, so a list shown earlier remains while the new
    // download runs.
    setFailure(NoFailure);
    setLoading(true);
    if (!m_manifestReference.is_valid() || !m_signatureReference.is_valid()) {
        // Queued, so that whoever made the model hears of it.
        QMetaObject::invokeMethod(
            this, [this] { loadManifestError(-1, QStringLiteral("No cloud file store")); }, Qt::QueuedConnection);
        return;
    }
    lmBindContinuation(this,
        SampleManifestSignature::download(m_manifestReference, SampleManifestSignature::manifestLimit, this),
        [this](const FbResult<QByteArray> &manifest) {
            if (!manifest.ok) {
                loadManifestError(manifest.errorCode, manifest.errorMessage);
                return;
            }
            // The not-found code makes an empty manifest appear as NothingPublished rather than as
            // a refusal.
            if (manifest.value.isEmpty()) {
                // An empty file is no manifest a publisher signs.
                loadManifestError(firebase::storage::kErrorObjectNotFound, QStringLiteral("Unknown Error"));
                return;
            }
            // The signature is requested only once a non-empty manifest has arrived. The
            // continuation captures its own copy of the bytes, since the result passed by
            // reference need not outlive the outer callback.
            lmBindContinuation(this,
                SampleManifestSignature::download(
                    m_signatureReference, SampleManifestSignature::signatureDownloadLimit, this),
                [this, bytes = manifest.value](const FbResult<QByteArray> &signature) {
                    // A failed signature download counts as a failed signature.
                    checkSignature(bytes, signature.ok ? signature.value : QByteArray());
                });
        });
}

void LMSampleCasesModel::checkSignature(const QByteArray &manifest, const QByteArray &signature)
{
    // The check runs on the bytes as downloaded, before they are decoded or parsed, so no content
    // of an unverified manifest reaches the rows.
    if (!SampleManifestSignature::verify(manifest, signature)) {
        rejectSignature();
        return;
    }
    loadManifestFinished(QString::fromUtf8(manifest));
}

void LMSampleCasesModel::rejectSignature()
{
    setLoading(false);
    qCWarning(lmxLoggingCategory) << "Sample manifest signature rejected";
    setFailure(ManifestRefused);
    emit errorLoading();
}

void LMSampleCasesModel::loadManifestFinished(const QString &data)
{
    setLoading(false);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lmxLoggingCategory).noquote() << QStringLiteral("Error parsing JSON: %1").arg(error.errorString());
        setFailure(ManifestRefused);
        emit errorLoading();
        return;
    }
    beginResetModel();
    m_rows.clear();
    // array() is empty when the document's root is an object, which leaves the model without rows
    // and without a failure. An element that is not an object still takes a row, with an empty map
    // behind it.
    for (const QJsonValue &element : document.array())
        m_rows.append(element.toObject().toVariantMap());
    endResetModel();
}

void LMSampleCasesModel::loadManifestError(int errorCode, const QString &errorMessage)
{
    setLoading(false);
    // An offline computer, or a server that publishes no samples: the dialog says so, nothing to look at.
    qCInfo(lmxLoggingCategory).noquote() << QStringLiteral("Error loading manifest: %1").arg(errorMessage);
    setFailure(failureOfDownloadError(errorCode));
    emit errorLoading();
}

int LMSampleCasesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LMSampleCasesModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant LMSampleCasesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Each row is one manifest object as a map; a key that it lacks yields an invalid QVariant
    // rather than an error.
    const QVariantMap entry = m_rows.at(index.row()).toMap();
    switch (role) {
    case IdRole:
        // The same for each row; the manifest's own id is read through SampleIdRole.
        return 0;
    case NameRole:
        return entry.value(QStringLiteral("name"));
    case PreviewRole:
        return entry.value(QStringLiteral("preview"));
    case UrlRole:
        return entry.value(QStringLiteral("downloadURL"));
    case SampleIdRole:
        return entry.value(QStringLiteral("sampleId"));
    case Qt::ToolTipRole:
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> LMSampleCasesModel::roleNames() const
{
    return m_roleNames;
}
