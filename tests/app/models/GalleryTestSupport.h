#pragma once

#include "EventLoopWait.h"
#include "ModelTestSupport.h"

#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMPlatform.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace GalleryTest {

inline QString newCaseId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces);
}

// One element of the gallery file's array.
inline QJsonObject galleryEntry(const QString &id, const QString &firstName = QString(),
    const QString &lastName = QString(), LMCaseMetadata::StorageType storageType = LMCaseMetadata::Local)
{
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("firstName"), firstName },
        { QStringLiteral("lastName"), lastName },
        { QStringLiteral("storageType"), QString::number(int(storageType)) },
    };
}

// A gallery root and an application data folder (XDG_DATA_HOME) of its own, where the older shared
// gallery location lies, in use between setUpFolders and tearDownFolders.
class GalleryFolders
{
public:
    void setUpFolders()
    {
        ASSERT_TRUE(m_temp.isValid());
        // The platform takes its data folder (the device identifier's) once per process: taken here, before
        // the data folder moves into this fixture's folder, a later test's cloud session never writes there.
        LMPlatform::instance()->appDataPath();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        m_savedRoot = CaseGalleryModel::rootPath();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("xdg"))));
        QStandardPaths::setTestModeEnabled(false);
        root = m_temp.filePath(QStringLiteral("appdata/gallery/user-1"));
        CaseGalleryModel::setRootPath(root);
    }

    void tearDownFolders()
    {
        CaseGalleryModel::setRootPath(m_savedRoot);
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    // The first application data folder: the gallery's older, shared location.
    static QString legacyLocation()
    {
        return QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0);
    }

    static void writeFileAt(const QString &filePath, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void writeFile(const QString &relative, const QByteArray &bytes) const { writeFileAt(path(relative), bytes); }

    QByteArray readFile(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A bundle folder whose case information the case store can read.
    static void makeBundleAt(const QString &folder, const QString &firstName = QStringLiteral("Ada"),
        const QString &lastName = QStringLiteral("Lovelace"))
    {
        LMLocalFileCaseDataProvider store(folder + QLatin1Char('/'));
        store
            .writeCaseMetaData(QJsonObject {
                { QStringLiteral("id"), QFileInfo(folder).fileName() },
                { QStringLiteral("firstName"), firstName },
                { QStringLiteral("lastName"), lastName },
            })
            .waitForFinished();
    }

    void makeBundle(const QString &caseId, const QString &firstName = QStringLiteral("Ada"),
        const QString &lastName = QStringLiteral("Lovelace")) const
    {
        makeBundleAt(path(caseId), firstName, lastName);
    }

    void writeGallery(const QJsonArray &cases, const QString &name = QStringLiteral("caseGallery.json")) const
    {
        writeFile(name, QJsonDocument(cases).toJson());
    }

    // The ids listed by the gallery file, in order.
    QStringList savedIds() const
    {
        QStringList ids;
        for (const QJsonValue &value : QJsonDocument::fromJson(readFile(QStringLiteral("caseGallery.json"))).array())
            ids.append(value.toObject().value(QStringLiteral("id")).toString());
        return ids;
    }

    // Waits until the gallery file lists exactly these ids and no temporary copy is left.
    bool waitForSavedIds(const QStringList &ids) const
    {
        return lmtest::waitFor(
            [&] { return savedIds() == ids && !QFileInfo::exists(path(QStringLiteral("caseGallery.json~"))); }, 20000);
    }

    // The model with a model tester that aborts on any inconsistency, once it has read the gallery file.
    std::unique_ptr<CaseGalleryModel> makeModel() const
    {
        auto model = std::make_unique<CaseGalleryModel>();
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, model.get());
        EXPECT_TRUE(waitUntilReady(*model));
        return model;
    }

    static bool waitUntilReady(CaseGalleryModel &model)
    {
        QSignalSpy ready(&model, &CaseGalleryModel::isReadyChanged);
        return model.isReady() || ready.wait(20000);
    }

    static QStringList rowIds(const CaseGalleryModel &model)
    {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.append(model.index(row, 0).data(CaseGalleryModel::IdRole).toUuid().toString(QUuid::WithBraces));
        return ids;
    }

    QString root;

private:
    QTemporaryDir m_temp;
    QByteArray m_savedDataHome;
    QString m_savedRoot;
};

// Each test has its own gallery folders.
class GalleryFixture : public ::testing::Test, public GalleryFolders
{
protected:
    void SetUp() override { setUpFolders(); }
    void TearDown() override { tearDownFolders(); }
};

} // namespace GalleryTest
