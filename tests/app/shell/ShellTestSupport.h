#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class LMApplicationController;

namespace shelltest {

// The program's names and version, as main() sets them.
void setProgramNames();

// Clears the settings and the application data folder of this test process (below its own home folder,
// see ShellTestSupport.cpp), resets the process-wide state a shutdown leaves (the shutting-down flag),
// and sets the program's names.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The application data folder, where the controller's extension data and the local cloud back-end live.
    static QString appDataPath();
};

// Whether the image shows more than one colour.
bool showsSomething(const QImage &image);
// Saves the image as screenshots/<name>.png in the build folder; false when it could not be written.
bool saveScreenshot(const QImage &image, const QString &name);

} // namespace shelltest
