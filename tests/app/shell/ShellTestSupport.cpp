#include "ShellTestSupport.h"

#include "TestProgramPaths.h"
#include "platform/LMShutdownState.h"
#include "shell/QmlRegistrations.h"
#include "shell/SurfaceFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace shelltest {

namespace {

// Every test process gets a home folder of its own. With the test mode of the standard paths the
// settings, the application data (the local cloud back-end among it) and the caches all live below it,
// so suites running at the same time never share a back-end root or a settings file. Qt Quick is set up
// as main() sets it up, before any window exists.
class ProgramEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QStandardPaths::setTestModeEnabled(true);
        setProgramNames();

        qputenv("QSG_RENDER_LOOP", "basic");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        setDefaultSurfaceFormat();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerLumoraQmlTypes();
    }

    void TearDown() override { qputenv("HOME", m_previousHome); }

private:
    QTemporaryDir m_home;
    QByteArray m_previousHome;
};

[[maybe_unused]] ::testing::Environment *const programEnvironment
    = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

} // namespace

void setProgramNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfield Ltd"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.0"));
}

void ShellTest::SetUp()
{
    setProgramNames();
    QSettings().clear();
    QDir(appDataPath()).removeRecursively();
    LMShutdownState::flag().store(false);
}

void ShellTest::TearDown()
{
    // Nothing clears the flag in the program; the next test here starts a program of its own.
    LMShutdownState::flag().store(false);
}

QString ShellTest::appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool showsSomething(const QImage &image)
{
    if (image.isNull())
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (pixels.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

bool saveScreenshot(const QImage &image, const QString &name)
{
    const QDir folder(testpaths::inBuildFolder(LUMORA_SCREENSHOT_DIR));
    return folder.mkpath(QStringLiteral(".")) && image.save(folder.filePath(name + QStringLiteral(".png")));
}

} // namespace shelltest
