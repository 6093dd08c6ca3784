#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>

class LMCaseMetadata;
class QObject;

// The gallery that the background uploader works from. The case gallery model lives in the models
// library, above this one: it implements this interface. The uploader reads it on the GUI thread and
// holds it through galleryObject(), whose destruction ends the binding.
class LMUploadGallery
{
public:
    virtual ~LMUploadGallery() = default;

    // The object whose lifetime is the gallery's.
    virtual QObject *galleryObject() = 0;
    // The cases in row order: 0 <= row < count().
    virtual int count() const = 0;
    virtual QPointer<LMCaseMetadata> caseAt(int row) const = 0;
    // Whether the row's case has a complete local copy.
    virtual bool isAvailableLocally(int row) const = 0;
    // The record of the case; null when the gallery has none.
    virtual QPointer<LMCaseMetadata> caseMetadata(const QUuid &caseId) const = 0;
    // A local case whose upload is complete is now stored in the cloud.
    virtual void markCaseStoredInCloud(const QString &caseId) = 0;
};
