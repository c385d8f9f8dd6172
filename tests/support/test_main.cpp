// Shared entry point of every test program: a QGuiApplication (fonts, image
// plugins and queued signals need one) on the offscreen platform.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("STAMPEL_SOURCE_DIR"))
        qputenv("STAMPEL_SOURCE_DIR", STAMPEL_SOURCE_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("STAMPEL_BIN_DIR"))
        qputenv("STAMPEL_BIN_DIR", STAMPEL_BIN_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("STAMPEL_CLIP_CACHE"))
        qputenv("STAMPEL_CLIP_CACHE", STAMPEL_CLIP_CACHE_DEFAULT);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
