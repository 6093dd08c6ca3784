/*
 * Checks the helper that renders an SVG icon to a PNG and writes the PNG's URL into a QML
 * property. Icon, tint and pixel size make up a key, the key's MD5 digest names the file in the
 * cache folder, and a file already there is used without the SVG. The fixture supplies temporary
 * folders and takes helpers through classBegin, the settings and componentComplete; the tests then
 * look at the target's URL, the pixels, the number of writes and the log. The icon and cache
 * folders are static settings of the helper class, so they must be set before a helper renders.
 */
#include "LogRecorder.h"
#include "SvgTarget.h"

#include "models/QQmlSvgIconHelper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 10 x 10 icon: the left half red at half opacity, the right half empty.
const QByteArray halfIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
<rect x="0" y="0" width="5" height="10" fill="#ff0000" fill-opacity="0.5"/></svg>)";

// Has to match the way the helper names its files: MD5 over the key's local 8-bit bytes, written
// as hex digits.
QString digestOf(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

// Icon and cache folders of its own; helpers made complete, as the QML engine makes them.
class QQmlSvgIconHelperTest : public ::testing::Test
{
protected:
    // The folder setters are static, so they hold for helpers made later too, until they are set
    // again. The cache folder is only named here, not created.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QQmlSvgIconHelper::setBasePath(folder.filePath("icons"));
        QQmlSvgIconHelper::setCachePath(folder.filePath("cache"));
        QDir().mkpath(folder.filePath("icons/tools"));
        writeIcon("tools/half", halfIcon);
    }

    // The QFile closes, and so flushes, when it goes out of scope, so a helper made afterwards
    // reads the whole icon. A failed ASSERT leaves only this function, not the calling test.
    void writeIcon(const QString &icon, const QByteArray &svg)
    {
        QFile file(folder.filePath("icons/" + icon + ".svg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg);
    }

    // A helper writing into target; with settings applied between classBegin and componentComplete.
    std::unique_ptr<QQmlSvgIconHelper> helper(SvgTarget &target, const QString &icon, int size,
        const QColor &color = QColor(), double horizontal = 1.0, double vertical = 1.0)
    {
        auto made = std::make_unique<QQmlSvgIconHelper>();
        made->classBegin();
        made->setIcon(icon);
        made->setSize(size);
        // For an invalid colour the setter is not called at all, which leaves the helper at its
        // initial colour.
        if (color.isValid())
            made->setColor(color);
        made->setHorizontalRatio(horizontal);
        made->setVerticalRatio(vertical);
        made->setTarget(QQmlProperty(&target, "source"));
        // The first render happens here; the settings made before it write nothing to the target.
        made->componentComplete();
        return made;
    }

    // Gives an empty list as well when the cache folder does not exist.
    QStringList cacheFiles() const { return QDir(folder.filePath("cache")).entryList(QDir::Files); }

    QTemporaryDir folder;
};

} // namespace

TEST_F(QQmlSvgIconHelperTest, EachSettingGetsACachedPngNamedAfterItsKey)
{
    const struct
    {
        const char *name;
        int size;
        QColor color; // invalid: left at its initial transparent
        double horizontal;
        double vertical;
        QString key;
        QSize pixels;
    } cases[] = {
        { "wide", 24, QColor(), 1.5, 1.0, "tools/half?color=none&width=36&height=24", { 36, 24 } },
        { "narrow, truncated", 10, QColor(), 0.25, 1.0, "tools/half?color=none&width=2&height=10", { 2, 10 } },
        { "tinted", 20, QColor(0, 128, 255), 1.0, 1.0, "tools/half?color=#0080ff&width=20&height=20", { 20, 20 } },
        { "tinted black", 20, QColor(Qt::black), 1.0, 1.0, "tools/half?color=#000000&width=20&height=20", { 20, 20 } },
        { "untinted", 20, QColor(), 1.0, 1.0, "tools/half?color=none&width=20&height=20", { 20, 20 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SvgTarget target;
        const auto made = helper(target, "tools/half", c.size, c.color, c.horizontal, c.vertical);
        const QString png = folder.filePath("cache/" + digestOf(c.key) + ".png");
        EXPECT_EQ(target.source(), QUrl::fromLocalFile(png));
        EXPECT_EQ(QImage(png).size(), c.pixels);
    }
    // Untinted and black-tinted icons of one size have files of their own.
    EXPECT_EQ(cacheFiles().size(), 5);
}

// A colour with alpha 0, whatever its red, green and blue, counts as no tint, and so does an
// invalid one; they end at the same cached file. The pixel at (2, 5) lies in the red half, where
// an opacity of 0.5 gives an alpha of about 128.
TEST_F(QQmlSvgIconHelperTest, ColoursThatDoNotTintShareTheUntintedIcon)
{
    SvgTarget plain;
    const auto untinted = helper(plain, "tools/half", 20);
    for (const QColor &color : { QColor(Qt::transparent), QColor(255, 0, 0, 0), QColor() }) {
        SCOPED_TRACE(color.name(QColor::HexArgb).toStdString());
        SvgTarget target;
        const auto made = helper(target, "tools/half", 20);
        made->setColor(color);
        EXPECT_EQ(target.source(), plain.source());
    }
    const QImage image(plain.source().toLocalFile());
    const QColor left = image.pixelColor(2, 5);
    EXPECT_EQ(left.red(), 255);
    EXPECT_NEAR(left.alpha(), 128, 2);
}

TEST_F(QQmlSvgIconHelperTest, TintKeepsTheIconsAlpha)
{
    SvgTarget target;
    const auto made = helper(target, "tools/half", 20, QColor(0, 128, 255, 200));
    const QImage image(target.source().toLocalFile());
    ASSERT_FALSE(image.isNull());
    // In the 20 x 20 image the red half covers x 0 to 9 and the empty half 10 to 19, so samples at
    // 2 and 17 stay clear of the edge. Multiplying in the tint's alpha of 200 would give about 100
    // instead of 128.
    const QColor left = image.pixelColor(2, 10);
    EXPECT_EQ(left.red(), 0);
    EXPECT_EQ(left.green(), 128);
    EXPECT_EQ(left.blue(), 255);
    EXPECT_NEAR(left.alpha(), 128, 2); // the icon's half opacity, not the tint's own alpha
    EXPECT_EQ(image.pixelColor(17, 10).alpha(), 0);
}

// The target starts with an old source, so an empty URL afterwards proves a write and not mere
// inaction. The ratio 0.01 gives 20 x 0.01 = 0.2, cut down to 0 pixels. Only the missing file
// brings the warning; an SVG that cannot be parsed clears the target without it.
TEST_F(QQmlSvgIconHelperTest, NothingToRenderClearsTheTarget)
{
    writeIcon("broken", "<svg this is not");
    const struct
    {
        const char *name;
        QString icon;
        int size;
        double horizontal;
        double vertical;
        bool warns;
    } cases[] = {
        { "empty icon", "", 20, 1.0, 1.0, false },
        { "no size", "tools/half", 0, 1.0, 1.0, false },
        { "negative size", "tools/half", -4, 1.0, 1.0, false },
        { "zero ratio", "tools/half", 20, 0.0, 1.0, false },
        { "negative ratio", "tools/half", 20, 1.0, -1.0, false },
        { "under one pixel", "tools/half", 20, 0.01, 1.0, false },
        { "rejected SVG", "broken", 20, 1.0, 1.0, false },
        { "missing SVG", "tools/none", 20, 1.0, 1.0, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SvgTarget target;
        target.setSource(QUrl("file:///previous.png"));
        LogRecorder log;
        const auto made = helper(target, c.icon, c.size, QColor(), c.horizontal, c.vertical);
        EXPECT_EQ(target.source(), QUrl());
        EXPECT_EQ(log.countContaining("default", ">>> QmlSvgIconHelper : Can't render"), c.warns ? 1 : 0);
        EXPECT_TRUE(cacheFiles().isEmpty());
    }
}

TEST_F(QQmlSvgIconHelperTest, MissingIconIsRenderedOnceItExists)
{
    SvgTarget target;
    const auto made = helper(target, "tools/later", 16);
    EXPECT_EQ(target.source(), QUrl());
    writeIcon("tools/later", halfIcon);
    // The changed size starts the next attempt; setting 16 again would be no change and would
    // render nothing.
    made->setSize(17);
    EXPECT_EQ(QImage(target.source().toLocalFile()).size(), QSize(17, 17));
}

TEST_F(QQmlSvgIconHelperTest, WritesOnlyOnceCompleteAndOncePerChange)
{
    SvgTarget target;
    QQmlSvgIconHelper made;
    made.classBegin();
    made.setIcon("tools/half");
    made.setSize(12);
    made.setTarget(QQmlProperty(&target, "source"));
    EXPECT_EQ(target.writes, 0);
    made.componentComplete();
    EXPECT_EQ(target.writes, 1);

    QSignalSpy iconChanged(&made, &QQmlSvgIconHelper::iconChanged);
    // Values equal to the present ones, transparent being the initial colour, cause neither a
    // write nor a signal.
    made.setIcon("tools/half");
    made.setSize(12);
    made.setColor(Qt::transparent);
    EXPECT_EQ(target.writes, 1);
    EXPECT_EQ(iconChanged.count(), 0);
    // There is no such SVG, but clearing the target is a write too, so the count still rises to 2.
    made.setIcon("tools/other");
    EXPECT_EQ(target.writes, 2);
    EXPECT_EQ(iconChanged.count(), 1);
    made.setVerticalRatio(qQNaN()); // never equal to itself: refreshes every time
    made.setVerticalRatio(qQNaN());
    EXPECT_EQ(target.writes, 4);
}

TEST_F(QQmlSvgIconHelperTest, SecondHelperUsesTheCachedPng)
{
    SvgTarget first;
    const auto made = helper(first, "tools/half", 14);
    // With the SVG gone, a helper that tried to render would clear its target and log a warning.
    // Equal URLs and an empty log show that the first helper's file was enough.
    ASSERT_TRUE(QFile::remove(folder.filePath("icons/tools/half.svg")));
    SvgTarget second;
    LogRecorder log;
    const auto again = helper(second, "tools/half", 14);
    EXPECT_EQ(second.source(), first.source());
    EXPECT_TRUE(log.messages().isEmpty());
}

// Stands outside the fixture, whose SetUp would fill both folders. Constructing a helper replaces
// an empty folder by its default, while /kept survives because it is not empty.
TEST(QQmlSvgIconHelperFolders, ConstructorsFillOnlyEmptyFolders)
{
    QQmlSvgIconHelper::setBasePath(QString());
    QQmlSvgIconHelper::setCachePath("/kept");
    const QQmlSvgIconHelper made;
    EXPECT_EQ(QQmlSvgIconHelper::basePath(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(QQmlSvgIconHelper::cachePath(), QStringLiteral("/kept"));
    QQmlSvgIconHelper::setCachePath(QString());
    const QQmlSvgIconHelper other;
    EXPECT_EQ(
        QQmlSvgIconHelper::cachePath(), QDir::homePath() + "/.CachedSvgIcon/" + QCoreApplication::applicationName());
}
