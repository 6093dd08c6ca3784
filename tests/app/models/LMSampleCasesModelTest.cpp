/*
 * Checks how LMSampleCasesModel downloads a sample list and its signature from the cloud file
 * store, accepts or refuses the list, and reports the outcome. Constructing the model already
 * starts a load, so a test that wants a list from the start seeds its SampleCloud first. LoadWatch
 * then runs the event loop until loading has ended the wanted number of times, and only after that
 * are rows, failure and log compared. Reloads, overlapping loads, a model deleted in mid-download
 * and a missing file store are covered at the end.
 */
#include "CloudTestSupport.h"
#include "LogRecorder.h"
#include "ModelTestSupport.h"
#include "SampleSigner.h"

#include "cloudclient/TestApi.h"
#include "models/LMSampleCasesModel.h"
#include "models/SampleManifestSignature.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using ModelTest::column;

namespace {

// The values loading took, from the watch's construction on, and the errors the model reported.
class LoadWatch
{
public:
    // Attached after the model's constructor, so the switch to loading made there is not recorded.
    // `values` is declared before `m_context` and therefore destroyed after it, which ends the
    // connection while the list it appends to still exists.
    explicit LoadWatch(LMSampleCasesModel &model)
        : m_spy(&model, &LMSampleCasesModel::loadingChanged)
        , errors(&model, &LMSampleCasesModel::errorLoading)
    {
        QObject::connect(&model, &LMSampleCasesModel::loadingChanged, &m_context,
            [this, &model] { values.append(model.loading()); });
    }

    // Waits until `count` loads have ended; false when they did not in a generous time.
    bool waitForEnds(int count)
    {
        // `count` is the total since construction, not the number of further ends: after
        // waitForEnds(1), the next load is awaited with 2. Ends already recorded count without
        // waiting. A change to true also wakes the spy and merely leads to another round, so the
        // 30 seconds apply to each signal, not to the whole wait.
        while (values.count(false) < count) {
            if (!m_spy.wait(30000))
                return false;
        }
        return true;
    }

    QList<bool> values;

private:
    QObject m_context;
    QSignalSpy m_spy;

public:
    QSignalSpy errors;
};

// Signs with a key pair of its own and makes the sample list check against its public half.
class SampleCloud : public cloudtest::CloudFixtureBase
{
public:
    SampleCloud()
        : CloudFixtureBase(AppKind::Default)
    {
    }

    QByteArray sign(const QByteArray &bytes) const { return m_signer.sign(bytes); }

    // A failed seeding is reported here, where it happens, and not only later as a manifest that
    // seems to be missing.
    void seedManifest(const QByteArray &bytes)
    {
        EXPECT_EQ(
            lmcloud::TestApi::seedObject(app.get(), SampleManifestSignature::manifestPath().toStdString(), bytes), 0);
    }
    void seedSignature(const QByteArray &bytes)
    {
        EXPECT_EQ(
            lmcloud::TestApi::seedObject(app.get(), SampleManifestSignature::signaturePath().toStdString(), bytes), 0);
    }
    // The signature covers exactly the seeded bytes. Tests that need a mismatched pair call the
    // two seeding methods separately.
    void seedSigned(const QByteArray &manifest)
    {
        seedManifest(manifest);
        seedSignature(sign(manifest));
    }

private:
    SampleSigner m_signer;
};

// Compact output adds no whitespace, which fixes the position of each byte; the flipped-byte case
// relies on that.
QByteArray manifestOf(const QJsonArray &entries)
{
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// For "a" this gives the name "Sample a", the preview "previews/a.png" and the URL
// "lmx_sample_cases/a.zip", so expected values follow from the id.
QJsonObject sample(const QString &id)
{
    return { { "name", "Sample " + id }, { "preview", "previews/" + id + ".png" },
        { "downloadURL", "lmx_sample_cases/" + id + ".zip" }, { "sampleId", id } };
}

} // namespace

TEST(LMSampleCasesModelTest, SignedManifestIsListedInFileOrder)
{
    SampleCloud cloud;
    QJsonObject withoutPreview = sample("c");
    withoutPreview.remove("preview");
    withoutPreview.insert("size", 42); // kept, never shown
    cloud.seedSigned(manifestOf({ sample("a"), sample("b"), withoutPreview }));

    LMSampleCasesModel model;
    ModelTest::watchContract(&model);
    // Holds before the event loop has run, so the constructor itself sets it. The watch made next
    // sees only the change back to false.
    EXPECT_TRUE(model.loading()); // from the start
    LoadWatch watch(model);
    ASSERT_TRUE(watch.waitForEnds(1));
    EXPECT_EQ(watch.values, QList<bool>({ false }));
    EXPECT_EQ(watch.errors.count(), 0);

    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(column(model, LMSampleCasesModel::NameRole), QStringList({ "Sample a", "Sample b", "Sample c" }));
    EXPECT_EQ(column(model, LMSampleCasesModel::SampleIdRole), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(column(model, LMSampleCasesModel::UrlRole),
        QStringList({ "lmx_sample_cases/a.zip", "lmx_sample_cases/b.zip", "lmx_sample_cases/c.zip" }));
    // The seeded entries have no plain id, and the role reads 0 on every row; SampleIdRole is what
    // tells rows apart.
    EXPECT_EQ(column(model, LMSampleCasesModel::IdRole), QStringList({ "0", "0", "0" }));
    EXPECT_EQ(model.index(0).data(LMSampleCasesModel::PreviewRole).toString(), QStringLiteral("previews/a.png"));
    // A key missing from the entry gives an invalid variant, not an empty string.
    EXPECT_FALSE(model.index(2).data(LMSampleCasesModel::PreviewRole).isValid());
    for (int row = 0; row < 3; ++row) {
        const QVariant toolTip = model.index(row).data(Qt::ToolTipRole);
        // The type is compared as well, because an invalid variant would also convert to an empty
        // string.
        EXPECT_EQ(toolTip.typeId(), QMetaType::QString);
        EXPECT_TRUE(toolTip.toString().isEmpty());
    }
    EXPECT_FALSE(model.index(0).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    // The offset is spelled out instead of taken from the enum, so a role that moves within it is
    // noticed.
    EXPECT_EQ(model.roleNames().value(Qt::UserRole + 4), QByteArray("url"));
}

TEST(LMSampleCasesModelTest, EachManifestIsAnsweredAsItDeserves)
{
    const QByteArray good = manifestOf({ sample("a") });
    QByteArray flipped = good;
    // Object keys are written in sorted order, so the text begins with `[{"downloadURL"` and byte
    // 5 is the "w". Flipping its lowest bit makes it a "v": the JSON still parses, and the
    // signature alone can refuse it.
    flipped[5] = char(flipped[5] ^ 0x01);
    // Over the 1 MiB buffer: the download arrives cut, and the cut bytes are not what was signed.
    QByteArray huge = manifestOf({ sample("a") });
    // The spaces go behind the opening bracket, where JSON allows them, so the list would parse if
    // it arrived whole. Its length is the limit plus that of the one-entry list.
    huge.insert(1, QByteArray(SampleManifestSignature::manifestLimit, ' '));

    // An empty `warning` means that no error signal and no failure are expected, and then `level`
    // is not looked at. Valid JSON of an unexpected shape is no error: an object gives no rows,
    // and a list holding a number gives one. Broken JSON with a good signature passes the
    // signature check and fails in parsing, which ends in the same ManifestRefused under another
    // message.
    const struct
    {
        const char *name;
        std::function<void(SampleCloud &)> seed;
        int rows;
        QString warning; // empty: no error
        LMSampleCasesModel::Failure failure = LMSampleCasesModel::NoFailure;
        QtMsgType level = QtWarningMsg; // of the message logged
    } cases[] = {
        { "empty list", [](SampleCloud &c) { c.seedSigned("[]"); }, 0, {} },
        { "object instead of list", [](SampleCloud &c) { c.seedSigned(R"({"name":"x"})"); }, 0, {} },
        { "element that is no object", [](SampleCloud &c) { c.seedSigned("[1]"); }, 1, {} },
        { "flipped byte",
            [&](SampleCloud &c) {
                c.seedManifest(flipped);
                c.seedSignature(c.sign(good));
            },
            0, "Sample manifest signature rejected", LMSampleCasesModel::ManifestRefused },
        { "no signature file", [&](SampleCloud &c) { c.seedManifest(good); }, 0, "Sample manifest signature rejected",
            LMSampleCasesModel::ManifestRefused },
        { "signature of 63 bytes",
            [&](SampleCloud &c) {
                c.seedManifest(good);
                c.seedSignature(c.sign(good).left(63));
            },
            0, "Sample manifest signature rejected", LMSampleCasesModel::ManifestRefused },
        { "manifest over 1 MiB", [&](SampleCloud &c) { c.seedSigned(huge); }, 0, "Sample manifest signature rejected",
            LMSampleCasesModel::ManifestRefused },
        { "signed broken JSON", [](SampleCloud &c) { c.seedSigned("[{"); }, 0, "Error parsing JSON: ",
            LMSampleCasesModel::ManifestRefused },
        // What an offline computer or a server without samples meets: said on the page, not a warning.
        { "empty manifest", [](SampleCloud &c) { c.seedSigned(QByteArray()); }, 0,
            "Error loading manifest: Unknown Error", LMSampleCasesModel::NothingPublished, QtInfoMsg },
        { "no manifest", [](SampleCloud &) {}, 0, "Error loading manifest: ", LMSampleCasesModel::NothingPublished,
            QtInfoMsg },
        { "server out of reach",
            [&](SampleCloud &c) {
                // Seeded while the store is still online, so the connection is the only thing that
                // can fail.
                c.seedSigned(good);
                lmcloud::TestApi::setOnline(c.app.get(), false);
            },
            0, "Error loading manifest: ", LMSampleCasesModel::ServerUnreachable, QtInfoMsg },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new cloud, and so a new key pair and an empty store. Seeding and the
        // log recorder come before the model because its constructor starts the load.
        SampleCloud cloud;
        c.seed(cloud);
        LogRecorder log;
        LMSampleCasesModel model;
        ModelTest::watchContract(&model);
        LoadWatch watch(model);
        ASSERT_TRUE(watch.waitForEnds(1));
        EXPECT_FALSE(model.loading());
        EXPECT_EQ(model.rowCount(), c.rows);
        EXPECT_EQ(watch.errors.count(), c.warning.isEmpty() ? 0 : 1);
        EXPECT_EQ(model.failure(), c.failure);
        // A message exists exactly when there is a failure.
        EXPECT_EQ(model.failureMessage().isEmpty(), c.failure == LMSampleCasesModel::NoFailure);
        if (!c.warning.isEmpty()) {
            // Matched as a part of the text, since some expected warnings give only the beginning
            // of the message.
            EXPECT_EQ(log.countContaining("lmx", c.warning), 1);
            for (const LogRecorder::Message &message : log.messages()) {
                if (message.category == "lmx" && message.text.contains(c.warning)) {
                    EXPECT_EQ(message.type, c.level) << qPrintable(message.text);
                }
            }
        }
    }
    // The message a person reads when the server is out of reach says what the samples are and why none come.
    SampleCloud cloud;
    lmcloud::TestApi::setOnline(cloud.app.get(), false);
    LMSampleCasesModel model;
    LoadWatch watch(model);
    ASSERT_TRUE(watch.waitForEnds(1));
    EXPECT_TRUE(model.failureMessage().contains("downloaded from the internet")) << qPrintable(model.failureMessage());
    EXPECT_TRUE(model.failureMessage().contains("cannot reach the server"));
    // Loading again starts without the failure, and ends with what the server answers then.
    lmcloud::TestApi::setOnline(cloud.app.get(), true);
    cloud.seedSigned(manifestOf({ sample("a") }));
    // Made after the first failure, so it counts from here: the failure is cleared when loading
    // starts, and the successful end adds no second signal.
    QSignalSpy failures(&model, &LMSampleCasesModel::failureChanged);
    model.loadData();
    // Read before the event loop runs again, so loadData itself must have cleared the failure.
    EXPECT_EQ(model.failure(), LMSampleCasesModel::NoFailure);
    ASSERT_TRUE(watch.waitForEnds(2));
    EXPECT_EQ(model.failure(), LMSampleCasesModel::NoFailure);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(failures.count(), 1);
}

TEST(LMSampleCasesModelTest, RefusedReloadKeepsTheRows)
{
    SampleCloud cloud;
    const QByteArray first = manifestOf({ sample("a"), sample("b") });
    cloud.seedSigned(first);
    LMSampleCasesModel model;
    ModelTest::watchContract(&model);
    LoadWatch watch(model);
    ASSERT_TRUE(watch.waitForEnds(1));
    ASSERT_EQ(model.rowCount(), 2);

    // A new manifest with the old signature.
    cloud.seedManifest(manifestOf({ sample("x") }));
    LogRecorder log;
    model.loadData();
    ASSERT_TRUE(watch.waitForEnds(2));
    EXPECT_EQ(log.count("lmx", "Sample manifest signature rejected"), 1);
    // The spy has run since before the first load ended, so the one error belongs to the reload.
    EXPECT_EQ(watch.errors.count(), 1);
    EXPECT_EQ(column(model, LMSampleCasesModel::SampleIdRole), QStringList({ "a", "b" }));
}

TEST(LMSampleCasesModelTest, TwoLoadsInFlightEachEndLoading)
{
    SampleCloud cloud;
    cloud.seedSigned(manifestOf({ sample("a"), sample("b") }));
    LMSampleCasesModel model;
    ModelTest::watchContract(&model);
    LoadWatch watch(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.loadData(); // while the first download runs
    ASSERT_TRUE(watch.waitForEnds(2));
    // The leading true comes from the second loadData. Each load then ends with a false of its
    // own, so loading() already reads false after the first end, while the other may still be
    // under way.
    EXPECT_EQ(watch.values, QList<bool>({ true, false, false }));
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(watch.errors.count(), 0);
    // The second load replaces the rows of the first; appending would give a, b, a, b.
    EXPECT_EQ(column(model, LMSampleCasesModel::SampleIdRole), QStringList({ "a", "b" }));
}

TEST(LMSampleCasesModelTest, DownloadOfADeletedModelIsDropped)
{
    SampleCloud cloud;
    cloud.seedSigned(manifestOf({ sample("a") }));
    LogRecorder log;
    delete new LMSampleCasesModel; // its download still runs

    // A later model's download ends after the dropped one has come back.
    LMSampleCasesModel model;
    LoadWatch watch(model);
    ASSERT_TRUE(watch.waitForEnds(1));
    // Delivers what is still queued, in case something of the dropped download is left.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(log.countContaining("lmx", "manifest"), 0);
}

TEST(LMSampleCasesModelTest, WithoutFileStoreTheModelReportsAnError)
{
    // A cloud app left over from another test would offer a file store and defeat this one.
    ASSERT_EQ(firebase::App::GetInstance(), nullptr);
    LogRecorder log;
    LMSampleCasesModel model;
    LoadWatch watch(model);
    // The watch is attached after construction and still sees the end, so the error is reported
    // later and not from within the constructor.
    ASSERT_TRUE(watch.waitForEnds(1));
    EXPECT_EQ(watch.errors.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(log.count("lmx", "Error loading manifest: No cloud file store"), 1);
    EXPECT_EQ(model.failure(), LMSampleCasesModel::ServerUnreachable);
}
