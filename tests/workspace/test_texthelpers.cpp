// The four shared text functions, as tables of cases.
#include "workspace/TextHelpers.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace workspace;

TEST(TextHelpers, FormatTimeText)
{
    struct {
        // Microseconds need 64 bits here: 3,599,000,000 already passes the signed 32-bit limit of
        // 2,147,483,647, and the last positive case is 360,000 seconds, exactly 100 hours. A
        // negative time reads as zero.
        int64_t us;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},           {999999, "00:00:00"}, // whole seconds, truncated
        {1000000, "00:00:01"},     {59999999, "00:00:59"},
        {3599000000, "00:59:59"},  {3600000000, "01:00:00"},
        {86399000000, "23:59:59"}, {360000000000, "100:00:00"}, // hours are not wrapped
        {-5000000, "00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTimeText(c.us), c.text) << c.us;
}

TEST(TextHelpers, FloatToDotText)
{
    // The text is the shortest that reads back as the same double, so 0.1 + 0.2 keeps its 17
    // digits while 44.1 stays short. For 1e21 the plain text is "1e+21"; "e" and "+" each turn
    // into a dot, which gives "1..21".
    struct {
        double value;
        const char *text;
    } cases[] = {
        {128.0, "128"},
        {44.1, "44.1"},
        {64.83, "64.83"},
        {0.0, "0"},
        {-0.001, "-0.001"}, // a leading minus stays: callers test for "-"
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1..21"}, // whatever is not a digit becomes "."
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToDotText(c.value), c.text) << c.value;
}

TEST(TextHelpers, FloatToDotTextIgnoresTheLocale)
{
    const QLocale saved;
    // German writes a decimal comma, so a conversion that followed the default locale would give
    // "29,97" here.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FloatToDotText(29.97), "29.97");
    EXPECT_EQ(FormatFloatDot("#.###", 29.97), "29.97");
    // The default locale is process-wide and would leak into later tests. The checks above are
    // EXPECT, which do not return on failure, so this line is reached even then.
    QLocale::setDefault(saved);
}

TEST(TextHelpers, FormatFloatDot)
{
    // "0" forces a digit and "#" shows one only if it is needed; the places after the dot limit
    // the decimals. 30000/1001 is 29.97002..., rounds to 29.970 and drops the last zero under
    // "#.###", while "0.00" keeps the zero of 1.50.
    struct {
        const char *pattern;
        double value;
        const char *text;
    } cases[] = {
        {"#.###", 25.0, "25"},
        {"#.###", 30000.0 / 1001.0, "29.97"},
        {"#.###", 24000.0 / 1001.0, "23.976"},
        {"#.###", 12.3456, "12.346"},
        {"#.###", 12.3004, "12.3"},
        {"#.###", 0.5, ".5"}, // "#" shows no leading zero
        {"#.###", 0.0, "0"},  // never an empty text
        {"#.###", 0.0001, "0"},
        {"#.###", -2.5, "-2.5"},
        {"#.##", 29.97002997, "29.97"},
        {"0.00", 1.5, "1.50"},
        {"0.0#", 1.5, "1.5"},
        {"0.0#", 1.0, "1.0"},
        {"000", 7.4, "007"},
        {"#", 7.5, "8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFloatDot(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(TextHelpers, ShortenPath)
{
    const QString path52 = "C:/aaaa/bbbb/cccc/dddd/eeee/ffff/gggg/video-file.avi";
    ASSERT_EQ(path52.size(), 52);
    // Each pass swaps the folder before the file name for "..": without "gggg" 52 characters
    // become 50, without "ffff" 45, which just meets that limit. A final cut keeps limit
    // characters and adds two dots, so a result may be limit + 2 long, hence the 47 below.
    struct {
        QString path;
        int limit;
        QString text;
    } cases[] = {
        {"/home/user/Videos/holiday.mp4", 45, "/home/user/Videos/holiday.mp4"},
        {path52, 52, path52},
        {path52, 50, "C:/aaaa/bbbb/cccc/dddd/eeee/ffff/../video-file.avi"}, // one pass
        {path52, 45, "C:/aaaa/bbbb/cccc/dddd/eeee/../video-file.avi"},      // two passes
        {path52, 20, "C:/../video-file.avi"},                               // every folder gone
        {QString(64, 'n'), 45, QString(45, 'n') + ".."},
        // folders gone and still too long: cut
        {"/media/disk/" + QString(64, 'x') + ".mp4", 45, "/../" + QString(41, 'x') + ".."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortenPath(c.path, c.limit).toStdString(), c.text.toStdString()) << c.path.toStdString();

    // Texts made of separators and markers end too, within the limit.
    for (const QString &odd :
         {QString(60, '/'), QString("/..").repeated(30) + "/x", QString("./").repeated(40)})
        EXPECT_LE(ShortenPath(odd, 45).size(), 47) << odd.toStdString();
}
