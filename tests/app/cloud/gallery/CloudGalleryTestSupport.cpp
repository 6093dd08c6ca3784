/*
 * Supports gallery tests in which one user works on two devices. TwoDevices sets up both Apps and
 * writes and reads case documents directly, so a test can play the other device without a gallery.
 * ListRecorder stores each case list the gallery signals and hands them out in order of arrival,
 * which lets a test wait for the state it needs. The picture helpers make repeatable images of
 * different kinds.
 */
#include "CloudGalleryTestSupport.h"
#include "EventLoopWait.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMShutdownState.h"

#include <QBuffer>
#include <QColor>
#include <QRandomGenerator>
#include <QTest>

namespace gallerytest {

bool waitUntil(const std::function<bool()> &condition)
{
    return lmtest::waitFor(condition, 30000);
}

TwoDevices::TwoDevices()
    : CloudFixtureBase(AppKind::Default)
{
}

// Checks what the constructor prepared, since an ASSERT can end a test from SetUp but not from a
// constructor. When one fails, the test body does not run.
void TwoDevices::SetUp()
{
    ASSERT_TRUE(deviceA());
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(firebase::auth::Auth::GetAuth(deviceA())->current_user().is_valid());
    deviceB = secondDevice();
    ASSERT_TRUE(deviceB);
    ASSERT_TRUE(firebase::auth::Auth::GetAuth(deviceB.get())->current_user().is_valid());
}

void TwoDevices::TearDown()
{
    // The flag outlives the fixture; left set, it would reach the next test in this process.
    LMShutdownState::flag() = false;
    deviceB.reset();
}

// The App itself stays, so signInDeviceA can bring the same device back.
void TwoDevices::signOutDeviceA()
{
    firebase::auth::Auth::GetAuth(deviceA())->SignOut();
}

bool TwoDevices::signInDeviceA()
{
    return signIn(deviceA());
}

// The braced id matches the document name that writeCase and readCase use. The owner is a
// parameter, so a case can also belong to someone other than the signed-in user.
firebase::firestore::MapFieldValue TwoDevices::caseFields(
    const QUuid &caseId, const std::string &ownerUid, const std::string &firstName)
{
    using firebase::firestore::FieldValue;
    return {
        { "id", FieldValue::String(caseId.toString(QUuid::WithBraces).toStdString()) },
        { "owner_uid", FieldValue::String(ownerUid) },
        { "firstName", FieldValue::String(firstName) },
    };
}

bool TwoDevices::writeCase(firebase::App *device, const QUuid &caseId, const firebase::firestore::MapFieldValue &fields)
{
    const auto written = firebase::firestore::Firestore::GetInstance(device)
                             ->Collection("lmx_cases")
                             .Document(caseId.toString(QUuid::WithBraces).toStdString())
                             .Set(fields);
    return cloudtest::await(written) && written.error() == 0;
}

// exists must not be null and is always written. False covers a missing document, a failed read
// and a timeout alike; the map is then empty.
firebase::firestore::MapFieldValue TwoDevices::readCase(firebase::App *device, const QString &caseId, bool *exists)
{
    const auto read = firebase::firestore::Firestore::GetInstance(device)
                          ->Collection("lmx_cases")
                          .Document(caseId.toStdString())
                          .Get();
    *exists = cloudtest::await(read) && read.error() == 0 && read.result() && read.result()->exists();
    return *exists ? read.result()->GetData() : firebase::firestore::MapFieldValue();
}

bool TwoDevices::deviceAWritesSettled()
{
    return cloudtest::await(firebase::firestore::Firestore::GetInstance(deviceA())->WaitForPendingWrites());
}

// Returns null for an unknown id and also for a record deleted since the list arrived. The lookup
// uses ids, which were copied on arrival, because the guarded pointers lose theirs with the
// object.
LMCaseMetadata *ListRecorder::List::record(const QUuid &caseId) const
{
    const qsizetype index = ids.indexOf(caseId);
    return index < 0 ? nullptr : records.at(index).data();
}

ListRecorder::ListRecorder(FirebaseCaseGallery &gallery)
{
    // Without a receiver object the connection lasts as long as the gallery, and the lambda holds
    // this: the recorder has to outlive the gallery's last signal and must not be moved.
    QObject::connect(&gallery, &FirebaseCaseGallery::casesFetched,
        [this](const QList<QPointer<LMCaseMetadata>> &cases, const QSet<QUuid> &confirmedIds, bool fromServer) {
            List list;
            // A record that is already gone still adds a null id, so that ids and records keep the
            // same indexes.
            for (const QPointer<LMCaseMetadata> &record : cases)
                list.ids.append(record ? record->id() : QUuid());
            list.records = cases;
            list.confirmedIds = confirmedIds;
            list.fromServer = fromServer;
            lists.push_back(list);
        });
}

// Passes over lists that do not match and never offers them again. If three lists have arrived and
// the second matches, the cursor moves on to index 2 and the next call starts with the third.
// After a timeout all lists seen so far are used up; the test gets a failure and an empty List.
ListRecorder::List ListRecorder::next(const std::function<bool(const List &)> &condition)
{
    std::size_t found = lists.size();
    const bool arrived = waitUntil([&] {
        for (; m_cursor < lists.size(); ++m_cursor) {
            if (condition(lists[m_cursor])) {
                // The return skips the loop's own increment, so the cursor is advanced here;
                // otherwise the next call would return the same list.
                found = m_cursor++;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(arrived) << "no such list among " << lists.size() << " delivered";
    return arrived ? lists[found] : List();
}

QImage gradientPicture(const QColor &colour, int size)
{
    // Brightens from the top left to the bottom right. lighter(100) leaves a colour as it is; at
    // size 100 the centre (50, 50) gets 100 + 100 * 50 / 100 = 150, and the last pixel 199.
    QImage picture(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            picture.setPixelColor(x, y, colour.lighter(100 + (x + y) * 50 / size));
    }
    return picture;
}

QImage noisePicture(int size, quint32 seed)
{
    // The same size and seed give the same picture on each run, as long as the pixels are filled
    // in this order.
    QRandomGenerator random(seed);
    QImage picture(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            picture.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    }
    return picture;
}

// A null picture, such as one of size 0, is not written and gives an empty array.
QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, 100);
    return bytes;
}

} // namespace gallerytest
