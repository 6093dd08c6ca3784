#pragma once

#include "../ProviderTestSupport.h"
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/LMCloudSession.h"
#include "cloud/LMLocalCaseUploader.h"
#include "cloudclient/TestApi.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMLinuxPlatform.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>

#include <memory>
#include <string>

namespace uploadtest {

using firebase::Variant;

inline Variant variantMap(std::map<Variant, Variant> entries)
{
    return Variant(std::move(entries));
}

// The session as the cloud code sees it while a user is signed in to the default App.
class SignedInSession : public LMCloudSession
{
public:
    SignedInSession() { setCurrent(this); }
    QString userId() const override { return signedInUserId(); }
    // The uploader writes no activity records.
    void recordActivity(const QString &, const QVariantMap &, bool) override { }
};

// A back-end for the default App with a local case in the gallery, the session, a connected platform
// and an uploader bound to the gallery.
class UploadJobFixture : public cloudtest::ProviderFixture
{
protected:
    static constexpr const char *kLandmarkFunction = "lmx-detectFaceLandmarks";
    static inline const QString kPhotoPath = QStringLiteral("requiredImages/RequiredFrontal.jpg");
    static inline const QString kLastModified = QStringLiteral("2024-03-01T10:00:00Z");
    static inline const QDateTime kCreated = QDateTime(QDate(2023, 5, 4), QTime(8, 30, 15, 250), Qt::UTC);
    static inline const QDateTime kLastOpened = QDateTime(QDate(2024, 2, 3), QTime(17, 0, 1, 5), Qt::UTC);

    void SetUp() override
    {
        auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
        platform->setNetworkReachable(true);
        ASSERT_TRUE(lmtest::waitFor([platform] { return platform->connectedToNetwork(); }, 10000));
    }

    void TearDown() override
    {
        releaseLandmarks();
        lmcloud::TestApi::setFunctionHandler(defaultApp.get(), kLandmarkFunction, {});
        lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
        lmcloud::TestApi::holdAcks(defaultApp.get(), false);
        uploader.reset();
        gallery.reset();
    }

    // The case as the local case store writes it: its information, optionally the frontal photo, and
    // scenes with their list.
    void makeLocalCase(bool withPhoto, int sceneCount)
    {
        LMLocalFileCaseDataProvider store(caseFolder() + QLatin1Char('/'));
        ASSERT_TRUE(cloudtest::waitFor(store.writeCaseMetaData(QJsonObject {
            { QStringLiteral("id"), caseId },
            { QStringLiteral("firstName"), QStringLiteral("Ada") },
            { QStringLiteral("lastName"), QStringLiteral("Lovelace") },
            { QStringLiteral("lastModifiedDate"), kLastModified },
        })));
        if (withPhoto) {
            QImage photo(640, 480, QImage::Format_RGB32);
            photo.fill(Qt::darkCyan);
            ASSERT_TRUE(cloudtest::waitFor(store.setCasePhoto(photo, QByteArray(), RequiredFrontal)));
        }
        QJsonArray scenes;
        for (int i = 0; i < sceneCount; ++i) {
            const QUuid sceneId = QUuid::createUuid();
            sceneIds.append(sceneId);
            ASSERT_TRUE(cloudtest::waitFor(store.writeSceneData(sceneId, "scene bytes " + QByteArray::number(i))));
            scenes.append(QJsonObject { { QStringLiteral("scene_id"), sceneId.toString(QUuid::WithBraces) },
                { QStringLiteral("name"), QStringLiteral("Design %1").arg(i + 1) } });
        }
        if (sceneCount > 0) {
            ASSERT_TRUE(cloudtest::waitFor(store.writeScenesMetaData(scenes)));
        }
    }

    // The gallery listing the case as a local one, and the uploader bound to it.
    void openGallery()
    {
        const QJsonArray entries { QJsonObject {
            { QStringLiteral("id"), caseId },
            { QStringLiteral("firstName"), QStringLiteral("Ada") },
            { QStringLiteral("lastName"), QStringLiteral("Lovelace") },
            { QStringLiteral("storageType"), QString::number(int(LMCaseMetadata::Local)) },
            { QStringLiteral("created"), QString::number(kCreated.toMSecsSinceEpoch()) },
            { QStringLiteral("lastOpened"), QString::number(kLastOpened.toMSecsSinceEpoch()) },
        } };
        QFile file(galleryRoot() + QStringLiteral("/caseGallery.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(entries).toJson());
        file.close();
        gallery = std::make_unique<CaseGalleryModel>();
        // The gallery reads its file on a worker: the jobs work from its rows.
        QSignalSpy ready(gallery.get(), &CaseGalleryModel::isReadyChanged);
        ASSERT_TRUE(gallery->isReady() || ready.wait(20000));
        uploader = std::make_unique<LMLocalCaseUploader>();
        uploader->setGalleryModel(gallery.get());
    }

    // Runs one job on the case to its end; its success, or nullopt when it never ended.
    std::optional<bool> runJob()
    {
        QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);
        uploader->startJob(caseId);
        if (!lmtest::waitFor([&] { return !finished.isEmpty(); }, 60000))
            return std::nullopt;
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toString(), caseId);
        EXPECT_FALSE(uploader->isBusy());
        return finished.at(0).at(1).toBool();
    }

    bool waitForStep(LMLocalCaseUploader::JobStep step) const
    {
        return lmtest::waitFor([&] { return uploader->currentJob() && uploader->currentJob()->step == step; }, 60000);
    }

    // Landmark calls wait on the back-end until releaseLandmarks, then answer with the reply.
    void holdLandmarks(const Variant &reply)
    {
        m_landmarkGate = std::make_shared<QSemaphore>(0);
        lmcloud::TestApi::setFunctionHandler(
            defaultApp.get(), kLandmarkFunction, [gate = m_landmarkGate, reply](const Variant &, const std::string &) {
                gate->acquire();
                return lmcloud::TestApi::FunctionReply { reply, 0, {} };
            });
    }
    void releaseLandmarks()
    {
        if (m_landmarkGate)
            m_landmarkGate->release(100);
        m_landmarkGate.reset();
    }

    static Variant faceReply()
    {
        return variantMap({ { Variant("success"), Variant(true) }, { Variant("hasFace"), Variant(true) },
            { Variant("landmarks"),
                variantMap({ { Variant("jawline"),
                    Variant(std::vector<Variant> { Variant(std::vector<Variant> { Variant(10), Variant(20) }),
                        Variant(std::vector<Variant> { Variant(30), Variant(40) }) }) } }) } });
    }

    bool hasMarker() const { return LMLocalCaseUploader::hasUploadMarker(galleryRoot(), caseId); }
    void removeMarker() const { QFile::remove(LMLocalCaseUploader::uploadMarkerPath(galleryRoot(), caseId)); }

    // The case information in the case folder, as a provider of the case reads it.
    QJsonObject localCaseInfo() const { return FirebaseCaseDataProvider(caseId).readLocalCaseMetaData(); }

    // Change records of the path with the operation.
    int recordsOf(const QString &path, const std::string &operation = "upload") const
    {
        int count = 0;
        for (const auto &record : changeRecords()) {
            const auto data = record.GetData();
            count += data.at("path").string_value() == path.toStdString()
                    && data.at("operation").string_value() == operation
                ? 1
                : 0;
        }
        return count;
    }

    SignedInSession session;
    std::unique_ptr<CaseGalleryModel> gallery;
    std::unique_ptr<LMLocalCaseUploader> uploader;
    QList<QUuid> sceneIds;

private:
    std::shared_ptr<QSemaphore> m_landmarkGate;
};

} // namespace uploadtest
