// "About": the version the update check compares with, and the two links
// handing their addresses to the desktop.
#include "app/windows/AboutWindow.h"
#include "app/widgets/ImageButton.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's mail program and browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

TEST(AboutWindow, ShowsAReadableVersionAndOpensItsLinks)
{
    UrlCatcher catcher;
    for (const char *scheme : {"mailto", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");

    ui::AboutWindow about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.size(), QSize(408, 233));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // The update check reads this caption as a decimal number.
    bool ok = false;
    EXPECT_GT(about.ver->text().toDouble(&ok), 0.0);
    EXPECT_TRUE(ok) << qPrintable(about.ver->text());

    QTest::mouseClick(about.supportLink, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(about.homeLink, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(about.homeLink, Qt::RightButton, {}, QPoint(5, 5)); // not a click on a link
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("mailto:") + about.supportLink->text()));
    EXPECT_EQ(catcher.opened[1], QUrl(about.homeLink->text()));
    EXPECT_EQ(catcher.opened[1].scheme(), QStringLiteral("https"));

    auto *ok_button = about.findChild<ImageButton *>(QStringLiteral("OK_BUTTON"));
    ASSERT_NE(ok_button, nullptr);
    QTest::mouseClick(ok_button, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    for (const char *scheme : {"mailto", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "test_about.moc"
