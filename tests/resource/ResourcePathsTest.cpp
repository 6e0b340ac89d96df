/*
 * Checks that the image paths the program uses exist in the Qt resources and decode as images. The
 * fixture calls HxResources::initialize() before each test, then one test walks a table of paths
 * and the others cover icon names put together at run time and the logo's file format.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include "ResourcePathsInSources.h"
#include "resource/HxResources.h"

namespace {

class ResourcePathsTest : public ::testing::Test {
protected:
    void SetUp() override { HxResources::initialize(); }
};

TEST_F(ResourcePathsTest, EveryPathNamedInTheSourcesLoadsAsAnImage) {
    int checked = 0;
    // The table ends with a null pointer. An empty one would skip the checks in the loop, so the
    // count is tested afterwards.
    for (const char* const* path = kResourcePathsInSources; *path; ++path) {
        const QString name = QString::fromLatin1(*path);
        EXPECT_TRUE(QFile::exists(name)) << *path;
        QImageReader reader(name);
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << *path << ": " << reader.errorString().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no :/resource/ path found in the sources";
}

TEST_F(ResourcePathsTest, StatusIconsNamedByPatternExist) {
    // The device button builds its icon name from its state.
    for (const char* state : {"open", "close"})
        EXPECT_FALSE(QPixmap(QStringLiteral(":/resource/vci/vci_%1.png").arg(QLatin1String(state))).isNull())
            << state;
}

TEST_F(ResourcePathsTest, LogoIsARealIcoFile) {
    QFile file(QStringLiteral(":/resource/logo.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4);
    // The length 4 is needed: the literal starts with a zero byte, where QByteArray would
    // otherwise stop.
    EXPECT_EQ(head, QByteArray("\x00\x00\x01\x00", 4)); // ICO header: reserved 0, type 1
    QImageReader reader(QStringLiteral(":/resource/logo.ico"));
    EXPECT_EQ(reader.format(), QByteArray("ico"));
    EXPECT_FALSE(reader.read().isNull());
}

} // namespace
