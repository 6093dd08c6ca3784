/*
 * Checks what the template model does with damaged manifests: an unknown entry type ends the
 * reading, malformed JSON changes nothing, and JSON that is no list empties the model. The fixture
 * first loads a good manifest with two entries, so that entries kept can be told from entries
 * replaced.
 */
#include "LogRecorder.h"
#include "ModelTestSupport.h"

#include "models/TemplateProviderModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ModelTest::column;

namespace {

class BrokenManifestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModelTest::watchContract(&model);
        model.setRootPath("templateManifest.json");
        ASSERT_EQ(model.rowCount(), 2);
    }

    TemplateProviderModel model;
};

} // namespace

// Types are case-sensitive, so Item is not item; the entries before it stay. An item's path
// becomes the qrc URL of its template.svg, while a group's stays relative.
TEST_F(BrokenManifestTest, UnknownTypeStopsTheReading)
{
    LogRecorder log;
    model.setRootPath("Broken/unknownType.json");
    EXPECT_EQ(column(model, TemplateProviderModel::NameRole), QStringList({ "Upper", "Set" }));
    EXPECT_EQ(column(model, TemplateProviderModel::TypeRole), QStringList({ "item", "group" }));
    EXPECT_EQ(log.count("lmx", "Encountered unknown item type Item"), 1);
    EXPECT_EQ(log.messages().size(), 1);
    EXPECT_EQ(model.index(0).data(TemplateProviderModel::PathRole).toString(),
        QStringLiteral("qrc:///SmileTemplates/Broken/Upper/template.svg"));
    EXPECT_EQ(model.index(1).data(TemplateProviderModel::PathRole).toString(), QStringLiteral("Set/manifest.json"));
}

TEST_F(BrokenManifestTest, MalformedManifestKeepsTheEntries)
{
    LogRecorder log;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRootPath("Broken/malformed.json");
    EXPECT_EQ(resets.count(), 0);
    // These are the names loaded in SetUp.
    EXPECT_EQ(column(model, TemplateProviderModel::NameRole), QStringList({ "Anteriores", "Classic" }));
    EXPECT_EQ(log.countContaining("lmx", "Error parsing JSON: "), 1);
}

TEST_F(BrokenManifestTest, ManifestThatIsNoListShowsNothing)
{
    LogRecorder log;
    model.setRootPath("Broken/object.json");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.isViewingAnteriores());
    EXPECT_TRUE(log.messages().isEmpty());
}
