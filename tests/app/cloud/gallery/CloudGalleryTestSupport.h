#pragma once

#include "CloudTestSupport.h"

#include "case/LMCaseMetadata.h"
#include "cloud/FirebaseCaseGallery.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gallerytest {

// Runs the event loop until the condition holds; false when it did not within 30 s.
bool waitUntil(const std::function<bool()> &condition);

// One user signed in on two devices of one back-end in a temporary folder: device A is the default app,
// the one the gallery and the image provider use; device B is a named app. The process-wide
// shutting-down flag is cleared again after each test.
class TwoDevices : public ::testing::Test, public cloudtest::CloudFixtureBase
{
protected:
    TwoDevices();
    void SetUp() override;
    void TearDown() override;

    firebase::App *deviceA() const { return app.get(); }
    // Device A without a user, and with it again.
    void signOutDeviceA();
    bool signInDeviceA();

    // The fields of a case document as the case's own form names them.
    static firebase::firestore::MapFieldValue caseFields(
        const QUuid &caseId, const std::string &ownerUid, const std::string &firstName);
    // Writes the document "lmx_cases/<braced id>" from the device and waits for the write; true when done.
    static bool writeCase(firebase::App *device, const QUuid &caseId, const firebase::firestore::MapFieldValue &fields);
    // The document as the device reads it; empty (and *exists false) when it is missing or unreadable.
    static firebase::firestore::MapFieldValue readCase(firebase::App *device, const QString &caseId, bool *exists);
    // Waits until every write device A made so far has been acknowledged or refused.
    bool deviceAWritesSettled();

    std::unique_ptr<firebase::App> deviceB;
};

// Every list a gallery delivers, in order.
class ListRecorder
{
public:
    struct List
    {
        QList<QUuid> ids; // of the records, in order
        QList<QPointer<LMCaseMetadata>> records;
        QSet<QUuid> confirmedIds;
        bool fromServer = false;

        bool contains(const QUuid &caseId) const { return ids.contains(caseId); }
        LMCaseMetadata *record(const QUuid &caseId) const;
    };

    explicit ListRecorder(FirebaseCaseGallery &gallery);

    // Waits for a list, delivered after the one the previous call returned, that satisfies the
    // condition, and returns it; an empty list with a failed expectation when none came.
    List next(const std::function<bool(const List &)> &condition = [](const List &) { return true; });

    std::vector<List> lists;

private:
    std::size_t m_cursor = 0;
};

// Encoded test pictures: a smooth gradient in a colour, or noise that a JPEG cannot compress much.
QImage gradientPicture(const QColor &colour, int size = 48);
QImage noisePicture(int size, quint32 seed);
QByteArray encoded(const QImage &picture, const char *format);

} // namespace gallerytest
