/*
 * Lets a test run FirebaseCaseDataProvider against a test back-end and look at the outcome from
 * outside. The constructor points the gallery root at a temporary folder and creates the default
 * App; the destructor undoes both. A test writes case files into that folder and lets a provider
 * act through the default App. It then reads documents, change records and stored objects through
 * app, the base fixture's separate App, so it sees what reached the back-end and not what the
 * sender holds locally. What is still owed is judged by loading the outbox file anew.
 */
#pragma once

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseDataError.h"
#include "case/LMGalleryRoot.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cloudtest {

// The default cloud App (the one the provider uses) on the fixture's back-end, signed in as the
// fixture's user, and a gallery root of its own with one case id.
class ProviderFixture : public ::testing::Test, public CloudFixtureBase
{
protected:
    ProviderFixture()
    {
        // Read before setPath replaces it; the destructor puts this value back for the tests that
        // follow.
        m_previousGalleryRoot = LMGalleryRoot::path();
        LMGalleryRoot::setPath(m_gallery.path());
        startDefaultApp();
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    }

    ~ProviderFixture() override
    {
        // The hook is reached through a static function and so outlives the fixture; cleared, it
        // cannot call into a finished test.
        FbPermissionRetry::refreshFn() = nullptr;
        stopDefaultApp();
        LMGalleryRoot::setPath(m_previousGalleryRoot);
    }

    // Pass false to start without a user. A failed ASSERT returns from this method only, so the
    // caller goes on running.
    void startDefaultApp(bool signedIn = true)
    {
        std::unique_ptr<firebase::AppOptions> options(
            firebase::AppOptions::LoadFromJsonConfig(configJson(root()).c_str()));
        defaultApp.reset(firebase::App::Create(*options));
        ASSERT_TRUE(defaultApp);
        if (signedIn) {
            ASSERT_TRUE(signIn(defaultApp.get()));
        }
    }

    // Destroying the App drops what it has not sent.
    void stopDefaultApp()
    {
        // Lets a test stop the App itself, since the destructor calls this method again.
        if (!defaultApp)
            return;
        // The file is named after the App, so the path must be built while the App still exists.
        const QString keptSignIn = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/signin-") + QString::fromLatin1(defaultApp->name());
        defaultApp.reset();
        QFile::remove(keptSignIn);
    }

    // Each call makes a new provider for the same case, so a test can drop one and go on with
    // another.
    std::unique_ptr<FirebaseCaseDataProvider> makeProvider()
    {
        return std::make_unique<FirebaseCaseDataProvider>(caseId);
    }

    QString galleryRoot() const { return m_gallery.path(); }
    QString caseFolder() const { return m_gallery.filePath(caseId); }
    QString casePath(const QString &relative) const { return caseFolder() + QLatin1Char('/') + relative; }
    std::string caseDocumentPath() const { return "lmx_cases/" + caseId.toStdString(); }
    // Unlike the document path, this one has the user's uid as a segment: "a/b.jpg" becomes
    // "lmx_cases/<uid>/<braced case id>/a/b.jpg".
    std::string storagePath(const QString &relative) const
    {
        return "lmx_cases/" + uid + "/" + caseId.toStdString() + "/" + relative.toStdString();
    }

    void writeCaseFile(const QString &relative, const QByteArray &bytes) const
    {
        // Opening a QFile for writing does not create missing parent folders.
        QDir().mkpath(QFileInfo(casePath(relative)).absolutePath());
        QFile file(casePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The case's outbox as a fresh load of its file sees it.
    QList<SyncOutbox::Entry> outboxEntries() const
    {
        SyncOutbox outbox(caseFolder());
        outbox.load();
        return outbox.entries();
    }

    // A document read by the fixture's own device; exists false when missing or unreadable.
    firebase::firestore::DocumentSnapshot readDocument(const std::string &path) const
    {
        const auto read = firebase::firestore::Firestore::GetInstance(app.get())->Document(path).Get();
        await(read);
        return read.result() ? *read.result() : firebase::firestore::DocumentSnapshot();
    }

    // The case's change records in "seq" order.
    std::vector<firebase::firestore::DocumentSnapshot> changeRecords() const
    {
        const auto query = firebase::firestore::Firestore::GetInstance(app.get())
                               ->Collection(caseDocumentPath() + "/changes")
                               .OrderBy("seq")
                               .Get();
        await(query);
        // An empty vector can mean no records or a query that gave no result.
        return query.result() ? query.result()->documents() : std::vector<firebase::firestore::DocumentSnapshot>();
    }

    // A file-store object of the case as the fixture's own device reads it; code: the read's error.
    QByteArray readObject(const QString &relative, int *code = nullptr) const
    {
        QByteArray buffer(1024 * 1024, 0);
        const auto read = firebase::storage::Storage::GetInstance(app.get())
                              ->GetReference(storagePath(relative))
                              .GetBytes(buffer.data(), size_t(buffer.size()));
        // On a timeout the caller's code keeps the value it had.
        if (!await(read))
            return {};
        if (code)
            *code = read.error();
        // The result is dereferenced only when the read had no error; it holds the byte count to
        // which the buffer is cut.
        return read.error() ? QByteArray() : buffer.left(qsizetype(*read.result()));
    }

    // Each check loads the file again. A case that has no outbox file also counts as empty, so
    // this says nothing about whether an entry was ever queued.
    bool waitForEmptyOutbox() const
    {
        return lmtest::waitFor([&] { return outboxEntries().isEmpty(); }, 30000);
    }

    std::unique_ptr<firebase::App> defaultApp;
    QString caseId;

private:
    // Deleted only after the destructor's body has run, when the default App is gone and the old
    // root is back.
    QTemporaryDir m_gallery;
    QString m_previousGalleryRoot;
};

} // namespace cloudtest
