#pragma once

#include "CloudTestSupport.h"

#include "cloud/LMLocalCaseUploader.h"
#include "models/CaseGalleryModel.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace uploadtest {

// What a local case of the test gallery holds.
struct CaseLayout
{
    bool bundle = true; // its folder exists, with readable case information
    bool frontalPhoto = false; // requiredImages/RequiredFrontal.jpg
    bool faceDataInGallery = true; // the gallery entry records frontal face data
    bool marker = false; // the upload marker exists (empty)
    bool sample = false;
};

// The uploader's signals in the order they came: "started <id>", "finished <id> true|false", "busy".
class UploaderRecorder
{
public:
    explicit UploaderRecorder(LMLocalCaseUploader &uploader);

    // The armed retry interval seen at each caseUploadFinished.
    QList<int> retryIntervals;
    QStringList events;
    int finishedCount() const;
    bool waitForFinished(int count);
};

// The signed-in default App on a back-end of its own, a gallery root of its own with cases made by the
// tests, a connected platform, and an uploader on a scaled clock. The gallery model is made by
// makeGallery() once the cases are in place.
class UploaderFixture : public ::testing::Test, public cloudtest::CloudFixtureBase
{
protected:
    UploaderFixture();
    void SetUp() override;
    void TearDown() override;

    // Adds the case to the gallery file (unless it has no entry) and to the root folder; its id.
    QString addCase(const CaseLayout &layout, bool galleryEntry = true);
    void makeGallery();
    // Overwrites the case information of the case's folder with text that is no case.
    void corruptCase(const QString &caseId);
    static void setNetworkReachable(bool reachable);

    QString galleryRoot() const { return m_root.path(); }

    std::unique_ptr<CaseGalleryModel> gallery;
    std::unique_ptr<LMLocalCaseUploader> uploader;

private:
    QTemporaryDir m_root;
    QString m_previousRoot;
    QJsonArray m_entries;
};

} // namespace uploadtest
