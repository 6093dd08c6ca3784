/*
 * Pins down values that other code depends on: photo file names, the text of the case data keys,
 * how the case data error behaves when copied and thrown, the size of the CPU thread pool and the
 * wording of exception descriptions. The tests share no state and can run in any order. Most are
 * tables of input and expected text, and SCOPED_TRACE names the failing entry.
 */
#include "case/CpuPool.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseDataKeys.h"
#include "platform/ExceptionDescription.h"

#include <QThreadPool>
#include <QUnhandledException>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

TEST(CaseDataVocabularyTest, PhotoFileNames)
{
    struct Case
    {
        int value;
        const char *fileName;
    };
    // Values 0 to 5 have fixed names. Anything else, negative numbers included, is put into
    // "user_photo_<value>.jpg", so -1 gives "user_photo_-1.jpg".
    const Case cases[] = {
        { 0, "RequiredFrontal.jpg" },
        { 1, "RequiredRetracted.jpg" },
        { 2, "RequiredOcclusal.jpg" },
        { 3, "Required12OClock.jpg" },
        { 4, "OptionalLeftProfile.jpg" },
        { 5, "OptionalRightProfile.jpg" },
        { 6, "user_photo_6.jpg" },
        { 7, "user_photo_7.jpg" },
        { 100, "user_photo_100.jpg" },
        { 101, "user_photo_101.jpg" },
        { -1, "user_photo_-1.jpg" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The cast lets plain numbers such as 100 or -1 through, because user photos have tags
        // beyond the standard slots.
        EXPECT_EQ(LMAbstractCaseDataProvider::photoFileName(static_cast<RequiredImageType>(c.value)),
            QLatin1String(c.fileName));
    }
}

TEST(CaseDataVocabularyTest, SlotTravelsInAVariant)
{
    const QVariant value = QVariant::fromValue(OptionalRightBuccal);
    // The meta type must carry the enum's plain name, and the value must come back as the same
    // enumerator.
    EXPECT_STREQ(value.metaType().name(), "RequiredImageType");
    EXPECT_EQ(value.value<RequiredImageType>(), OptionalRightBuccal);
}

TEST(CaseDataVocabularyTest, KeysAreTheStoredLiterals)
{
    using namespace LMCaseDataKeys;
    // The text matters here, not the identifier: sceneName stands for "name" and sceneDataTypeJson
    // for "c_json". Data stored under the old text is no longer found once a literal changes.
    const std::pair<const QString &, const char *> keys[] = {
        { id, "id" },
        { ownerUid, "owner_uid" },
        { firstName, "firstName" },
        { lastName, "lastName" },
        { concerns, "concerns" },
        { notes, "notes" },
        { isSample, "isSample" },
        { sampleId, "sampleId" },
        { lastModifiedDate, "lastModifiedDate" },
        { lastOpened, "lastOpened" },
        { lastModified, "lastModified" },
        { calibrationInfo, "calibrationInfo" },
        { frontalFaceData, "frontalFaceData" },
        { photos, "photos" },
        { scenesMeta, "scenes_meta" },
        { lastUserTag, "lastUserTag" },
        { activeSceneId, "active_scene_id" },
        { sceneName, "name" },
        { sceneId, "scene_id" },
        { sceneDataType, "scene_data_type" },
        { sceneDataTypeBinary, "b_binary" },
        { sceneDataTypePortableBinary, "c_pbin" },
        { sceneDataTypeJson, "c_json" },
        { sceneDataTypeXml, "c_xml" },
        { photoIntermediatesFolder, "photoIntermediates" },
        { facialLandmarksFolder, "facial_landmarks" },
    };
    for (const auto &[key, literal] : keys) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(key, QLatin1String(literal));
    }
}

TEST(CaseDataVocabularyTest, CaseDataErrorKeepsItsMessageThroughCopies)
{
    const LMCaseDataError empty(QString {});
    EXPECT_STREQ(empty.what(), "");

    // The accented letter is one UTF-16 unit in the QString and the two bytes C3 A9 in what(), so
    // what() must return UTF-8.
    const LMCaseDataError error(QStringLiteral("Case bundle doesn't exist: /cases/\u00e9/"));
    EXPECT_STREQ(error.what(), "Case bundle doesn't exist: /cases/\xc3\xa9/");
    // clone() hands over a new object that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<LMCaseDataError> clone(error.clone());
    EXPECT_EQ(clone->message(), error.message());
    try {
        // raise() has to throw the derived type, otherwise the handler below would not match.
        clone->raise();
        FAIL() << "raise() returned";
    } catch (const LMCaseDataError &raised) {
        EXPECT_EQ(raised.message(), error.message());
    }
}

TEST(CaseDataVocabularyTest, CaseDataErrorCrossesAFuture)
{
    QFuture<int> future = QtConcurrent::run([]() -> int { throw LMCaseDataError(QStringLiteral("Cannot read")); });
    try {
        // Waits for the worker thread and rethrows what it threw. Reaching the handler shows that
        // the error arrived as its own type and not wrapped in a QUnhandledException.
        future.result();
        FAIL() << "result() returned";
    } catch (const LMCaseDataError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot read"));
    }
}

TEST(CaseDataVocabularyTest, CpuPoolHasAtLeastTwoThreads)
{
    // The count is raised to 2 at least and otherwise kept: 1 gives 2, while 3 stays 3.
    EXPECT_EQ(cpuPoolMaxThreadCount(1), 2);
    EXPECT_EQ(cpuPoolMaxThreadCount(2), 2);
    EXPECT_EQ(cpuPoolMaxThreadCount(3), 3);
    EXPECT_EQ(cpuPoolMaxThreadCount(8), 8);

    QThreadPool *pool = cpuPool();
    ASSERT_NE(pool, nullptr);
    // A second call must return the same pool, since callers share it.
    EXPECT_EQ(pool, cpuPool());
    EXPECT_EQ(pool->objectName(), QStringLiteral("lmCpuPool"));
    EXPECT_EQ(pool->maxThreadCount(), cpuPoolMaxThreadCount(QThread::idealThreadCount()));
    EXPECT_EQ(pool->parent(), nullptr);
}

TEST(CaseDataVocabularyTest, ExceptionDescriptions)
{
    struct Case
    {
        const char *name;
        std::exception_ptr exception;
        const char *type;
        const char *message;
    };
    const auto wrapped = [](std::exception_ptr inner) { return std::make_exception_ptr(QUnhandledException(inner)); };
    const auto caseError = std::make_exception_ptr(LMCaseDataError(QStringLiteral("Cannot open")));
    // At most two QUnhandledException layers are opened. With three, the innermost wrapper is only
    // named, so the message is that wrapper's own what() text and "Cannot open" is lost. A thrown
    // type that is not recognised, such as int, gives "unknown" with no message.
    const Case cases[] = {
        { "nothing", nullptr, "none", "" },
        { "case data error", caseError, "LMCaseDataError", "Cannot open" },
        { "wrapped once", wrapped(caseError), "QUnhandledException(LMCaseDataError)", "Cannot open" },
        { "wrapped twice", wrapped(wrapped(caseError)), "QUnhandledException(QUnhandledException(LMCaseDataError))",
            "Cannot open" },
        { "wrapped three times", wrapped(wrapped(wrapped(caseError))),
            "QUnhandledException(QUnhandledException(QUnhandledException))", "std::exception" },
        { "unhandled without inner", std::make_exception_ptr(QUnhandledException()), "QUnhandledException",
            "std::exception" },
        { "standard", std::make_exception_ptr(std::runtime_error("disk full")), "std::runtime_error", "disk full" },
        { "C string", std::make_exception_ptr("plain"), "const char*", "plain" },
        { "std::string", std::make_exception_ptr(std::string("text")), "std::string", "text" },
        { "QString", std::make_exception_ptr(QStringLiteral("qt text")), "QString", "qt text" },
        { "int", std::make_exception_ptr(42), "unknown", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExceptionDescription description = describeException(c.exception);
        EXPECT_EQ(description.type, QLatin1String(c.type));
        EXPECT_EQ(description.message, QLatin1String(c.message));
        // Without a message the separator is dropped too: "unknown", but "std::runtime_error: disk
        // full".
        const QString expected
            = std::strlen(c.message) ? QStringLiteral("%1: %2").arg(c.type, c.message) : QString::fromLatin1(c.type);
        EXPECT_EQ(description.toString(), expected);
    }
}
