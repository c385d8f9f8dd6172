// Entry point of the window tests: they need a QApplication (widgets), where
// the shared test entry makes a QGuiApplication. Defining main here keeps the
// shared one out of this program.
//
// With STAMPEL_TEST_DIE_HOLDING_LOCK=<path> the program instead takes that
// lock file and ends without releasing it, as a crashed copy would.
#include <QApplication>
#include <QLockFile>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    const QByteArray lockPath = qgetenv("STAMPEL_TEST_DIE_HOLDING_LOCK");
    if (!lockPath.isEmpty()) {
        auto *lock = new QLockFile(QString::fromLocal8Bit(lockPath));
        std::_Exit(lock->tryLock(0) ? 0 : 3);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
