/*
 * Tests TemplateProviderModel against the manifests and templates in the Qt resources, and the
 * ResourceItem and ResourceGroup objects made from manifest entries. Setting a relative root path
 * makes the model read that manifest below :/SmileTemplates/, replace its rows and announce the
 * path and whether the Anteriores collection is shown. Signal spies and the log recorder tell a
 * load from a call that did nothing or failed. Expected names are literals, so adding a template
 * to a manifest means extending the tables here.
 */
#include "LogRecorder.h"
#include "ModelTestSupport.h"

#include "models/ResourceBase.h"
#include "models/TemplateProviderModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <limits>

#include <gtest/gtest.h>

using ModelTest::column;

namespace {

// The model is a member, and gtest builds a new fixture object for each test, so each one starts
// without rows or a root path from another test.
class TemplateProviderModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ModelTest::watchContract(&model); }

    TemplateProviderModel model;
};

} // namespace

TEST_F(TemplateProviderModelTest, TopManifestListsTheCollections)
{
    EXPECT_EQ(model.rowCount(), 0);
    QSignalSpy rootChanged(&model, &TemplateProviderModel::rootPathChanged);
    QSignalSpy anteriores(&model, &TemplateProviderModel::isViewingAnterioresChanged);
    // Set by property name, as QML would, while the other tests call setRootPath() directly.
    model.setProperty("rootPath", "templateManifest.json");

    // The stored path is the full resource path, not the text that was passed in.
    EXPECT_EQ(model.rootPath(), QStringLiteral(":/SmileTemplates/templateManifest.json"));
    EXPECT_EQ(column(model, TemplateProviderModel::NameRole), QStringList({ "Anteriores", "Classic" }));
    EXPECT_EQ(column(model, TemplateProviderModel::TypeRole), QStringList({ "group", "group" }));
    // Group rows keep the relative manifest path, which can go straight back into setRootPath() to
    // open the collection.
    EXPECT_EQ(column(model, TemplateProviderModel::PathRole),
        QStringList({ "Anteriores/manifest.json", "Classic/manifest.json" }));
    EXPECT_EQ(model.index(1).data(TemplateProviderModel::PreviewRole).toUrl(),
        QUrl("qrc:///SmileTemplates/Classic/preview.png"));
    EXPECT_FALSE(model.isViewingAnteriores());
    ASSERT_EQ(rootChanged.count(), 1);
    EXPECT_EQ(rootChanged.at(0).at(0).toString(), model.rootPath());
    ASSERT_EQ(anteriores.count(), 1);
    EXPECT_FALSE(anteriores.at(0).at(0).toBool());
}

TEST_F(TemplateProviderModelTest, CollectionsListTheirTemplatesWithResourceAddresses)
{
    const struct
    {
        const char *manifest;
        QStringList names;
        QStringList views;
        bool anteriores;
    } cases[] = {
        { "Anteriores/manifest.json", { "F01", "F02", "F07", "F15", "M05", "M08" },
            QStringList(6, QStringLiteral("frontal")), true },
        { "Classic/manifest.json", { "Oval", "Triangular", "Rectangular", "Square", "Lower", "Occlusal" },
            { "frontal", "frontal", "frontal", "frontal", "lower", "occlusal" }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manifest);
        model.setRootPath(c.manifest);
        EXPECT_EQ(column(model, TemplateProviderModel::NameRole), c.names);
        EXPECT_EQ(model.isViewingAnteriores(), c.anteriores);
        // The part before the first slash: "Classic/manifest.json" gives "Classic".
        const QString folder = QString::fromLatin1(c.manifest).section('/', 0, 0);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const QString name = c.names.at(row);
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(index.data(TemplateProviderModel::TypeRole).toString(), QStringLiteral("item"));
            const QString path = index.data(TemplateProviderModel::PathRole).toString();
            EXPECT_EQ(path, QStringLiteral("qrc:///SmileTemplates/%1/%2/template.svg").arg(folder, name));
            EXPECT_EQ(index.data(TemplateProviderModel::PreviewRole).toUrl(),
                QUrl(QStringLiteral("qrc:///SmileTemplates/%1/%2/preview.png").arg(folder, name)));
            // The addresses name real resources.
            EXPECT_TRUE(QFile::exists(QUrl(path).path().prepend(':')));
            EXPECT_TRUE(QFile::exists(index.data(TemplateProviderModel::PreviewRole).toUrl().path().prepend(':')));
            EXPECT_EQ(index.data(TemplateProviderModel::IdRole).toInt(), 0);
            const QVariant toolTip = index.data(Qt::ToolTipRole);
            EXPECT_EQ(toolTip.typeId(), QMetaType::QString);
            EXPECT_TRUE(toolTip.toString().isEmpty());
        }
        EXPECT_EQ(column(model, Qt::UserRole + 6), QStringList(c.names.size(), QString())); // no such role
    }
    // Going back after Classic shows that preview addresses are built with the folder of the
    // manifest loaded last.
    model.setRootPath("Anteriores/manifest.json");
    EXPECT_EQ(model.index(1).data(TemplateProviderModel::PreviewRole).toUrl(),
        QUrl("qrc:///SmileTemplates/Anteriores/F02/preview.png"));
}

// The relative text never equals the stored full path, so passing it again counts as a new path
// and loads once more. This gives callers a way to force a reload.
TEST_F(TemplateProviderModelTest, SameRelativePathReloadsEveryTime)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rootChanged(&model, &TemplateProviderModel::rootPathChanged);
    QSignalSpy anteriores(&model, &TemplateProviderModel::isViewingAnterioresChanged);
    model.setRootPath("Anteriores/manifest.json");
    model.setRootPath("Anteriores/manifest.json");
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(rootChanged.count(), 2);
    // The second load announces true after true, so this signal follows each load and not only a
    // change of value. The assertion also guards the at(1) below.
    ASSERT_EQ(anteriores.count(), 2);
    EXPECT_TRUE(anteriores.at(1).at(0).toBool());

    // The full path is the stored one: nothing happens.
    model.setRootPath(model.rootPath());
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(rootChanged.count(), 2);
}

// A failed load leaves model and path out of step: rootPath() already names the missing manifest
// while the rows still come from the previous one. A changed root path is therefore no proof that
// its manifest was read.
TEST_F(TemplateProviderModelTest, MissingManifestKeepsTheEntries)
{
    model.setRootPath("templateManifest.json");
    // Recorder and spy are created after the good load, so what they hold comes from the missing
    // manifest alone.
    LogRecorder log;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRootPath("NoSuchCollection/manifest.json");
    EXPECT_EQ(log.count("lmx", "Error reading template manifest file"), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.rootPath(), QStringLiteral(":/SmileTemplates/NoSuchCollection/manifest.json"));
    EXPECT_EQ(column(model, TemplateProviderModel::NameRole), QStringList({ "Anteriores", "Classic" }));
}

TEST_F(TemplateProviderModelTest, TemplatePathListsTheTemplateRootFolder)
{
    // The index counts whatever lies in the folder: the manifest file as well as the collections,
    // and also SingleTooth, which the top manifest does not list.
    const QStringList listing = { "Anteriores", "Classic", "SingleTooth", "templateManifest.json" };
    for (int row = 0; row < listing.size(); ++row)
        EXPECT_EQ(model.templatePath(uint(row)), QStringLiteral(":/SmileTemplates/") + listing.at(row));
    EXPECT_EQ(model.templatePath(uint(listing.size())), QString());
    // The largest uint becomes -1 when converted to int, so a check of the upper bound made after
    // such a conversion would let it through.
    EXPECT_EQ(model.templatePath(std::numeric_limits<uint>::max()), QString());
}

TEST(ResourceEntryTest, EntriesTakeTheirFieldsFromTheManifestEntry)
{
    const QVariantMap itemEntry { { "name", "Oval" }, { "preview", "Oval/preview.png" },
        { "path", "Oval/template.svg" }, { "type", "item" }, { "view", "frontal" } };
    ResourceItem item(itemEntry);
    EXPECT_EQ(item.resourceType(), QStringLiteral("item"));
    EXPECT_EQ(item.name(), QStringLiteral("Oval"));
    EXPECT_EQ(item.previewPath(), QStringLiteral("Oval/preview.png"));
    EXPECT_EQ(item.itemPath(), QStringLiteral("Oval/template.svg"));
    // Only the key without a field of its own remains; name, preview, path and type have been
    // taken out.
    EXPECT_EQ(item.metaData(), (QVariantMap { { "view", "frontal" } }));

    // Item setters act on a change only; the common ones announce every value.
    QSignalSpy pathChanged(&item, &ResourceItem::itemPathChanged);
    // The spies are attached after construction, so only the setter calls below count.
    QSignalSpy metaChanged(&item, &ResourceItem::metaDataChanged);
    QSignalSpy nameChanged(&item, &ResourceBase::nameChanged);
    item.setItemPath("Oval/template.svg");
    item.setMetaData({ { "view", "frontal" } });
    item.setName("Oval");
    EXPECT_EQ(pathChanged.count(), 0);
    EXPECT_EQ(metaChanged.count(), 0);
    EXPECT_EQ(nameChanged.count(), 1);

    // A group takes its path from the key "manifest" where an item uses "path", and an entry
    // without "preview" leaves an empty preview path.
    ResourceGroup group({ { "name", "Classic" }, { "manifest", "Classic/manifest.json" } });
    EXPECT_EQ(group.resourceType(), QStringLiteral("group"));
    EXPECT_EQ(group.manifestPath(), QStringLiteral("Classic/manifest.json"));
    EXPECT_EQ(group.previewPath(), QString());
    EXPECT_EQ(ResourceBase().resourceType(), QStringLiteral("unknown"));
}
