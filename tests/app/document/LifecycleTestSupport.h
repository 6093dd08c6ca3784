#pragma once

#include "CloudTestSupport.h"
#include "SyncDevice.h"

#include "cloud/LMCloudSession.h"
#include "document/LMCaseDocumentController.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Two lists of events compared as one line of text each, which a failure shows as it is.
#define EXPECT_EVENTS(actual, expected)                                                                                \
    EXPECT_EQ(QStringList(actual).join(QStringLiteral(" | ")).toStdString(),                                           \
        QStringList(expected).join(QStringLiteral(" | ")).toStdString())

class LMCaseFile;
class LMCaseMetadata;

namespace lifecycletest {

// The session as the document controller sees it while a user is signed in to the default app; it keeps
// the activity records it is given.
class RecordingSession : public LMCloudSession
{
public:
    RecordingSession() { setCurrent(this); }
    ~RecordingSession() override { setCurrent(nullptr); }
    QString userId() const override { return signedInUserId(); }
    void recordActivity(const QString &event, const QVariantMap &details, bool success) override
    {
        activities.append(QVariantMap { { "event", event }, { "details", details }, { "success", success } });
    }
    QList<QVariantMap> activities;
};

// Every signal of the controller about cases, in the order it came: the signal's name, and after ":" its
// text argument (messages, ids) or its first number.
class ControllerEvents
{
public:
    explicit ControllerEvents(LMCaseDocumentController *controller);
    QStringList names() const; // without the arguments
    QStringList all() const { return m_events; }
    bool contains(const QString &name) const { return names().contains(name); }
    // The argument of the first event of that name; empty when none came.
    QString argument(const QString &name) const;
    void clear() { m_events.clear(); }

private:
    // The receiver of every connection: they end with the recorder.
    QObject m_receiver;
    QStringList m_events;
};

// This device: the program's document controller on the default cloud app, signed in on the embedded
// back-end in a temporary root, with a gallery folder of its own, its cloud services made and its session
// started, on a connected platform. The other device is a second app on the same root (SyncDevice), signed
// in as the same user, with a gallery folder of its own.
class LifecycleTest : public ::testing::Test, public cloudtest::CloudFixtureBase
{
protected:
    LifecycleTest();
    ~LifecycleTest() override;
    void SetUp() override;
    void TearDown() override;

    QString galleryRoot() const { return m_gallery.path(); }
    QString caseFolder(const QString &caseId) const { return m_gallery.filePath(caseId); }
    LMCaseDocumentController *controller() const { return m_controller.get(); }
    syncsim::SyncDevice &otherDevice();

    // The platform's network, as the system reports it.
    static void setNetworkReachable(bool reachable);

    // A sample case in this device's gallery, as a sample import leaves it: the folder with the case
    // information (and a frontal photo) and a Local gallery row marked as a sample.
    QString makeSampleCase(const QString &firstName, const QString &lastName, bool withPhoto = true);
    // A case made on the other device and sent to the cloud whole; this device's gallery lists it
    // (confirmed by the cloud) when the call returns. With a photo, the case has a file to download.
    QString makeCloudCaseElsewhere(const QString &firstName, bool withPhoto = true);
    // A new case made here through the controller, saved, sent to the cloud and closed again; its row is
    // confirmed by the cloud.
    QString makeCaseHere(const QString &firstName);

    // Opens the case and waits until the open ended (opened, failed or aborted).
    bool openAndWait(const QString &caseId);
    // Waits until the case's gallery row is confirmed by a cloud listing.
    bool waitForConfirmedRow(const QString &caseId);
    QPointer<LMCaseMetadata> galleryRecord(const QString &caseId) const;
    // Lets every save, transfer and answer under way end.
    void settle();

    RecordingSession session;

private:
    QTemporaryDir m_gallery;
    QString m_previousRoot;
    std::unique_ptr<LMCaseDocumentController> m_controller;
    std::unique_ptr<syncsim::SyncDevice> m_otherDevice;
};

} // namespace lifecycletest
