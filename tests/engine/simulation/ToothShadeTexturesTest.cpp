/*
 * Checks how a material folder and a tooth tag become the paths of four shade images, and that the
 * built-in materials hold those images. The tag is folded to a tooth number, the number names the
 * file in each of the four shade folders, and forToothOrDefault turns to the default material when
 * the given one lacks the tooth. The first two tests compare numbers and paths only; the later
 * ones open the images through Qt resource paths, so the resources must be part of the test
 * program.
 */
#include "simulation/ToothShadeTextures.h"

#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

using namespace LibVellox;

TEST(ToothShadeTexturesTest, BackTeethFoldOntoTheLastToothWithImages)
{
    struct Case
    {
        const char *tag;
        int number;
    };
    // Tags starting with 1 or 2 fold onto 6 and those starting with 3 or 4 onto 5, so "17" gives
    // 16 but "36" gives 35. The last number is 2^32 + 11: cut to 32 bits it would pass for tooth
    // 11, so the expected 0 shows that it is rejected.
    const Case cases[] = {
        { "16", 16 },
        { "17", 16 },
        { "18", 16 },
        { "26", 26 },
        { "27", 26 },
        { "28", 26 },
        { "35", 35 },
        { "36", 35 },
        { "37", 35 },
        { "38", 35 },
        { "45", 45 },
        { "46", 45 },
        { "47", 45 },
        { "48", 45 },
        { "15", 15 },
        { "25", 25 },
        { "34", 34 },
        { "44", 44 },
        { "31", 31 },
        { "11", 11 },
        // Not a number, or beyond 32 bits: tooth 0, which has no images.
        { "ab", 0 },
        { "", 0 },
        { "4294967307", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(ToothShadeTextures::foldedToothNumber(QString::fromLatin1(c.tag)), c.number);
    }
}

TEST(ToothShadeTexturesTest, PathsOfTheFourShades)
{
    struct Case
    {
        const char *tag;
        const char *file;
    };
    // Paths are built without asking whether the file exists: a tag that is no number still gets
    // one, for tooth 0.
    const Case cases[] = { { "16", "16@2x.png" }, { "17", "16@2x.png" }, { "18", "16@2x.png" }, { "38", "35@2x.png" },
        { "48", "45@2x.png" }, { "44", "44@2x.png" }, { "ab", "0@2x.png" }, { "", "0@2x.png" } };
    const QString folder = QString::fromLatin1(ToothShadeTextures::defaultMaterialFolder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const ToothShadeTextures set = ToothShadeTextures::forTooth(folder, QString::fromLatin1(c.tag));
        const QString file = QString::fromLatin1(c.file);
        EXPECT_EQ(set.normal, ":/SimulationMaterials/LMX-Anteriores/NormalShade/NoHighlights/" + file);
        EXPECT_EQ(set.whitened, ":/SimulationMaterials/LMX-Anteriores/Whitened/NoHighlights/" + file);
        EXPECT_EQ(set.highlights, ":/SimulationMaterials/LMX-Anteriores/NormalShade/Highlights/" + file);
        EXPECT_EQ(set.whitenedHighlights, ":/SimulationMaterials/LMX-Anteriores/Whitened/Highlights/" + file);
    }
    // The folder is taken as it stands, placeholders and all.
    EXPECT_EQ(ToothShadeTextures::forTooth("/cases/%2 shades", "11").normal,
        "/cases/%2 shades/NormalShade/NoHighlights/11@2x.png");
}

// The built-in materials are solid images whose colour names them: red the material, green the shade
// and resolution, blue the tooth (see scripts/generate-simulation-materials.py).
TEST(ToothShadeTexturesTest, BuiltInMaterialsHoldEveryShadeOfTheirTeeth)
{
    // The numbers that folding can give for valid tags, so this material covers them all.
    const std::vector<int> anterior { 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 41, 42, 43,
        44, 45 };
    // Lacks 16 and 26 as well as the lower teeth, which is what the fallback test below relies on.
    const std::vector<int> upperFront { 11, 12, 13, 14, 15, 21, 22, 23, 24, 25 };
    struct Material
    {
        const char *folder;
        int red;
        std::vector<int> teeth;
    };
    const Material materials[] = {
        { "LMX-Anteriores", 40, anterior },
        { "KOVA-SS1", 120, upperFront },
        { "KOVA-SS7", 200, upperFront },
    };
    // The order matters: the index of a shade goes into the green value expected below.
    const char *shades[]
        = { "NormalShade/NoHighlights", "Whitened/NoHighlights", "NormalShade/Highlights", "Whitened/Highlights" };

    for (const Material &material : materials) {
        SCOPED_TRACE(material.folder);
        const QString folder = QStringLiteral(":/SimulationMaterials/") + QString::fromLatin1(material.folder);
        // Collects each path that should exist, to be compared with the folder's real content at
        // the end.
        QSet<QString> expected;
        for (int shade = 0; shade < 4; ++shade) {
            for (int tooth : material.teeth) {
                for (bool doubled : { false, true }) {
                    const QString path = QStringLiteral("%1/%2/%3%4.png")
                                             .arg(folder, QString::fromLatin1(shades[shade]), QString::number(tooth),
                                                 doubled ? QStringLiteral("@2x") : QString());
                    expected.insert(path);
                    SCOPED_TRACE(path.toStdString());
                    const QImage image(path);
                    // Must hold before a pixel is read from the image.
                    ASSERT_FALSE(image.isNull());
                    EXPECT_EQ(image.size(), doubled ? QSize(96, 128) : QSize(48, 64));
                    const QColor probe = image.pixelColor(image.width() / 2, image.height() / 2);
                    // For tooth 11 in shade 2 at double resolution, green is 10 + 120 + 30 = 160
                    // and blue is 55. The largest values, 220 and 225, still fit a colour channel.
                    EXPECT_EQ(probe, QColor(material.red, 10 + 60 * shade + (doubled ? 30 : 0), 5 * tooth));
                }
            }
        }
        for (const char *preview : { "material_preview.png", "material_preview@2x.png" }) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(preview);
            expected.insert(path);
            // Green 250 lies above the 220 that a shade image can reach, so a shade image in place
            // of the preview is noticed.
            EXPECT_EQ(QImage(path).pixelColor(0, 0), QColor(material.red, 250, 0)) << preview;
        }

        // Nothing else: a tooth outside the set has no images, so its fill shows nothing.
        QSet<QString> present;
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            present.insert(files.next());
        // Comparing whole sets finds surplus files as well as missing ones.
        EXPECT_EQ(present, expected);
    }
}

TEST(ToothShadeTexturesTest, AToothTheMaterialHasNoShadeForTakesTheDefaultMaterials)
{
    struct Case
    {
        const char *folder;
        const char *tag;
        const char *shownFrom; // the folder of the set given, empty for none that exists
    };
    // Tag "46" folds to 45, which the upper front material lacks, so the default is used. Tag "ab"
    // becomes tooth 0, which neither material has.
    const Case cases[] = {
        { ":/SimulationMaterials/KOVA-SS1", "11", ":/SimulationMaterials/KOVA-SS1" },
        { ":/SimulationMaterials/KOVA-SS1", "31", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/SimulationMaterials/KOVA-SS7", "46", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/SimulationMaterials/KOVA-SS7", "26", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/SimulationMaterials/LMX-Anteriores", "41", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/SimulationMaterials/KOVA-SS1", "ab", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.tag);
        const QString folder = QString::fromLatin1(c.folder);
        const QString tag = QString::fromLatin1(c.tag);
        const ToothShadeTextures set = ToothShadeTextures::forToothOrDefault(folder, tag);
        // hasTooth speaks for the given folder alone, so it is true only where no fallback takes
        // place.
        EXPECT_EQ(ToothShadeTextures::hasTooth(folder, tag), folder == QLatin1String(c.shownFrom));
        if (*c.shownFrom == '\0') {
            EXPECT_FALSE(set.exists());
            continue;
        }
        ASSERT_TRUE(set.exists());
        const ToothShadeTextures expected = ToothShadeTextures::forTooth(QString::fromLatin1(c.shownFrom), tag);
        // The set changes folder as a whole: its first and last paths must both come from the
        // material shown.
        EXPECT_EQ(set.normal, expected.normal);
        EXPECT_EQ(set.whitenedHighlights, expected.whitenedHighlights);
        EXPECT_FALSE(QImage(set.highlights).isNull());
    }
}
