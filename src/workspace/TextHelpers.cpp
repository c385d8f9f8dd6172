#include "workspace/TextHelpers.h"

#include <QLocale>

#include <cmath>

namespace workspace {

QString FormatTimeText(int64_t microseconds)
{
    const int64_t seconds = microseconds > 0 ? microseconds / 1000000 : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {
// Every character from `from` on that is not a decimal digit becomes ".".
QString dotsForNonDigits(QString text, int from)
{
    for (int i = from; i < text.size(); ++i)
        if (!text.at(i).isDigit())
            text[i] = QLatin1Char('.');
    return text;
}
} // namespace

QString FloatToDotText(double value)
{
    if (!std::isfinite(value))
        return dotsForNonDigits(QString::number(value), 1);
    return dotsForNonDigits(QString::number(value, 'g', QLocale::FloatingPointShortest), 1);
}

QString FormatFloatDot(const QString &pattern, double value)
{
    // Digit placeholders before and after the decimal point.
    const int point = pattern.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString fracPart = point < 0 ? QString() : pattern.mid(point + 1);
    const int minIntDigits = int(intPart.count(QLatin1Char('0')));
    const int maxDecimals = int(fracPart.count(QLatin1Char('0')) + fracPart.count(QLatin1Char('#')));
    int minDecimals = 0;
    for (QChar c : fracPart) { // "0"s count as required from the left: "0.0#"
        if (c == QLatin1Char('0'))
            ++minDecimals;
        else if (c != QLatin1Char('#'))
            break;
    }
    if (!std::isfinite(value))
        return QStringLiteral("0");

    QString digits = QString::number(std::fabs(value), 'f', maxDecimals);
    QString whole = digits;
    QString frac;
    if (const int dot = int(digits.indexOf(QLatin1Char('.'))); dot >= 0) {
        whole = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    while (frac.size() > minDecimals && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    const bool isZero =
        whole.count(QLatin1Char('0')) == whole.size() && frac.count(QLatin1Char('0')) == frac.size();
    if (whole == QLatin1String("0") && minIntDigits == 0)
        whole.clear();
    while (whole.size() < minIntDigits)
        whole.prepend(QLatin1Char('0'));

    QString text = whole;
    if (!frac.isEmpty())
        text += QLatin1Char('.') + frac;
    if (text.isEmpty())
        return QStringLiteral("0");
    const bool negative = value < 0 && !isZero;
    return negative ? QLatin1Char('-') + dotsForNonDigits(text, 0) : dotsForNonDigits(text, 0);
}

QString ShortenPath(const QString &path, int limit)
{
    const QChar sep = QLatin1Char('/');
    const QChar dot = QLatin1Char('.');
    QString text = path;
    // Every pass after the first one shortens the text; the bound only guards
    // against a text that no pass can change.
    for (qsizetype passes = 0; text.size() > limit && passes <= path.size() + 2; ++passes) {
        const QString before = text;
        // Drop the marker of the previous pass ("/.." at 1-based position > 3).
        if (const qsizetype marker = text.indexOf(QLatin1String("/..")); marker > 2)
            text.remove(marker, 3);

        // L: the last "/" not preceded by "."; P: the "/" before it not
        // followed by ".".
        qsizetype last = -1;
        qsizetype i = text.size() - 1;
        for (; i >= 0; --i) {
            if (text.at(i) == sep && (i == 0 || text.at(i - 1) != dot)) {
                last = i;
                break;
            }
        }
        qsizetype prev = -1;
        for (--i; last >= 0 && i >= 0; --i) {
            if (text.at(i) == sep && text.at(i + 1) != dot) {
                prev = i;
                break;
            }
        }
        if (last < 0 || prev < 0)
            break;
        text.remove(prev + 1, last - prev - 1);
        text.insert(prev + 1, QLatin1String(".."));
        if (text == before)
            break;
    }
    if (text.size() > limit)
        text = text.left(limit) + QLatin1String("..");
    return text;
}

} // namespace workspace
