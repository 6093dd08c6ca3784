// The photo thumbnails' picture keeps what it shows while a new source is read: a replaced photo never
// leaves its place blank. Its sources come from an image provider whose answers the test lets go one by
// one, so that each moment between a new source and its picture is seen.

#include "EventLoopWait.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// An answer kept until the test lets it go: a picture of one colour, or a failure.
class HeldResponse : public QQuickImageResponse
{
public:
    void answer(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = error;
        emit finished();
    }
    QQuickTextureFactory *textureFactory() const override
    {
        return m_error.isEmpty() ? QQuickTextureFactory::textureFactoryForImage(m_image) : nullptr;
    }
    QString errorString() const override { return m_error; }

private:
    QImage m_image;
    QString m_error;
};

// "image://held/<name>": answered once the test releases the name; a name that is a colour gives a picture
// of that colour, any other a failure.
class HeldProvider : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &) override
    {
        auto *response = new HeldResponse;
        std::lock_guard lock(m_mutex);
        m_waiting.insert(id, response);
        return response;
    }
    bool asked(const QString &id)
    {
        std::lock_guard lock(m_mutex);
        return m_waiting.contains(id);
    }
    // Answers whatever is still asked for, so that no request outlives the test.
    void releaseAll()
    {
        QList<QString> ids;
        {
            std::lock_guard lock(m_mutex);
            ids = m_waiting.keys();
        }
        for (const QString &id : ids)
            release(id);
    }
    void release(const QString &id)
    {
        HeldResponse *response = nullptr;
        {
            std::lock_guard lock(m_mutex);
            response = m_waiting.take(id);
        }
        ASSERT_TRUE(response) << "nothing asked for " << id.toStdString();
        const QColor colour = QColor::fromString(id.section(QLatin1Char('-'), 0, 0));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(colour);
        response->answer(colour.isValid() ? image : QImage(), colour.isValid() ? QString() : QStringLiteral("no picture"));
    }

private:
    std::mutex m_mutex;
    QHash<QString, HeldResponse *> m_waiting;
};

class SteadyImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider = new HeldProvider;
        engine.addImportPath(QStringLiteral("qrc:///"));
        engine.addImageProvider(QStringLiteral("held"), provider);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport com.quillfield.viewcontrollers\nSteadyImage { width: 80; height: 60 }\n", QUrl());
        picture.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(picture) << component.errorString().toStdString();
        picture->setParentItem(window.contentItem());
    }
    void TearDown() override
    {
        provider->releaseAll();
        picture.reset();
    }

    void show(const QString &name)
    {
        picture->setProperty("source", name.isEmpty() ? QUrl() : QUrl(QStringLiteral("image://held/") + name));
    }
    // Waits for the picture's request and answers it.
    void answer(const QString &name)
    {
        ASSERT_TRUE(lmtest::waitFor([&] { return provider->asked(name); }, 10000)) << name.toStdString();
        provider->release(name);
    }
    // The name of the picture shown whole, empty when none is.
    QString shown() const
    {
        if (!picture->property("ready").toBool())
            return QString();
        return picture->property("shownSource").toUrl().toString().section(QLatin1Char('/'), -1);
    }
    // Waits until the picture shown is that one.
    bool waitShown(const QString &name) const
    {
        return lmtest::waitFor([&] { return shown() == name; }, 10000);
    }

    QQmlEngine engine;
    HeldProvider *provider = nullptr; // the engine's
    QQuickWindow window;
    std::unique_ptr<QQuickItem> picture;
};

TEST_F(SteadyImageTest, ANewSourceTakesThePlaceOfTheOldPictureOnlyOnceItIsRead)
{
    show(QStringLiteral("red"));
    EXPECT_EQ(shown(), QString());
    answer(QStringLiteral("red"));
    ASSERT_TRUE(waitShown(QStringLiteral("red")));

    // The replacement is read behind the picture: the old one stays meanwhile.
    show(QStringLiteral("blue"));
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->asked(QStringLiteral("blue")); }, 10000));
    EXPECT_EQ(shown(), QStringLiteral("red"));
    answer(QStringLiteral("blue"));
    ASSERT_TRUE(waitShown(QStringLiteral("blue")));

    // A source replaced again before it was read: the picture stays until the last one is read.
    show(QStringLiteral("green"));
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->asked(QStringLiteral("green")); }, 10000));
    show(QStringLiteral("yellow"));
    EXPECT_EQ(shown(), QStringLiteral("blue"));
    provider->release(QStringLiteral("green"));
    answer(QStringLiteral("yellow"));
    ASSERT_TRUE(waitShown(QStringLiteral("yellow")));

    // Back to the source shown while another is read: the picture stays.
    show(QStringLiteral("blue-again"));
    show(QStringLiteral("yellow"));
    EXPECT_EQ(shown(), QStringLiteral("yellow"));
}

TEST_F(SteadyImageTest, NoSourceOrAFailedReadShowsNoPicture)
{
    struct Case
    {
        const char *name;
        const char *next; // empty: no source
    };
    for (const Case &c : { Case { "no source", "" }, Case { "failed read", "nothing" } }) {
        SCOPED_TRACE(c.name);
        show(QStringLiteral("red"));
        answer(QStringLiteral("red"));
        ASSERT_TRUE(waitShown(QStringLiteral("red")));
        const QString next = QString::fromLatin1(c.next);
        show(next);
        if (!next.isEmpty())
            answer(next);
        // Not the older picture, which is no longer the source's.
        EXPECT_TRUE(waitShown(QString()));
        show(QString());
    }
}

} // namespace
