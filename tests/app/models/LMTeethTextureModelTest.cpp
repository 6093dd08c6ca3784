/*
 * Checks the rows that LMTeethTextureModel offers against literal lists and against the Qt
 * resources they point at. The first test reads whole columns with column(), then joins file and
 * folder names to each base path and looks them up, so a renamed material folder fails here even
 * when the model is unchanged. The second test pins what reads without a filled role, a valid
 * index or a picture answer.
 */
#include "ModelTestSupport.h"

#include "models/LMTeethTextureModel.h"

#include <QFile>

#include <gtest/gtest.h>

using ModelTest::column;

TEST(LMTeethTextureModelTest, ListsTheBuiltInMaterialSetsInDescendingNameOrder)
{
    LMTeethTextureModel model;
    // A contract breach ends the process through qFatal instead of failing one expectation.
    ModelTest::watchContract(&model);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(column(model, LMTeethTextureModel::IdRole), QStringList({ "0", "1", "2" }));
    EXPECT_EQ(column(model, LMTeethTextureModel::CategoryRole), QStringList({ "LMX", "KOVA", "KOVA" }));
    EXPECT_EQ(column(model, LMTeethTextureModel::NameRole), QStringList({ "Anteriores", "SS7", "SS1" }));
    EXPECT_EQ(column(model, LMTeethTextureModel::BasePathRole),
        QStringList({ ":/SimulationMaterials/LMX-Anteriores", ":/SimulationMaterials/KOVA-SS7",
            ":/SimulationMaterials/KOVA-SS1" }));

    const QVariant preview = model.index(0).data(LMTeethTextureModel::PreviewRole);
    ASSERT_EQ(preview.typeId(), QMetaType::QUrl);
    EXPECT_EQ(
        preview.toUrl().toString(), QStringLiteral("qrc:SimulationMaterials/LMX-Anteriores/material_preview.png"));
    // Every set carries the picture its row points at, and the shade folders the simulation reads.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString base = model.index(row).data(LMTeethTextureModel::BasePathRole).toString();
        SCOPED_TRACE(base.toStdString());
        EXPECT_TRUE(QFile::exists(base + "/material_preview.png"));
        // QFile::exists also answers true for a folder.
        EXPECT_TRUE(QFile::exists(base + "/NormalShade"));
        EXPECT_TRUE(QFile::exists(base + "/Whitened"));
    }
}

TEST(LMTeethTextureModelTest, OtherReadsAnswerEmptyOrInvalid)
{
    LMTeethTextureModel model;
    const QModelIndex first = model.index(0);
    const QVariant toolTip = first.data(Qt::ToolTipRole);
    // The type is checked as well because toString() would turn an invalid QVariant into the same
    // empty string.
    EXPECT_EQ(toolTip.typeId(), QMetaType::QString);
    EXPECT_EQ(toolTip.toString(), QString());
    EXPECT_FALSE(first.data(LMTeethTextureModel::CategoryRole + 1).isValid());
    EXPECT_FALSE(first.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), LMTeethTextureModel::NameRole).isValid());
    EXPECT_EQ(model.rowCount(first), 0);
    EXPECT_EQ(model.imagePath(0), QString());
    EXPECT_EQ(model.roleNames().value(Qt::ToolTipRole), QByteArray("toolTip"));
    // The number is written out, so renumbering the roles fails here.
    EXPECT_EQ(model.roleNames().value(Qt::UserRole + 4), QByteArray("basePath"));
}
