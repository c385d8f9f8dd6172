#pragma once
// Small text functions shared by the video list, the information window, the
// editors' time labels and the conversion run. Pure; any thread.
#include <QString>

#include <cstdint>

namespace workspace {

// Microseconds to "HH:MM:SS" (whole seconds, truncated). Hours are not
// wrapped: 100 hours print as "100:00:00". Negative values count as 0.
QString FormatTimeText(int64_t microseconds);

// The shortest decimal text that reads back as the value, with every
// character from the second one on that is not a digit replaced by "."
// (so the decimal separator is always a full stop; a leading minus stays).
// Example: 44.1 -> "44.1", 128.0 -> "128", -0.001 -> "-0.001".
QString FloatToDotText(double value);

// The value formatted by a picture pattern made of "0" (digit always shown),
// "#" (digit shown when significant) and one "." (decimal point), e.g.
// "#.###": at most three decimals, no trailing zeros, 29.97002997 -> "29.97",
// 25.0 -> "25". Every character of the result that is not a digit or a
// leading minus becomes ".". A value whose text would be empty gives "0".
QString FormatFloatDot(const QString &pattern, double value);

// Shortens a text ending in a "/" path to at most `limit` characters (plus a
// trailing ".." when even that is not enough): the innermost folders are
// replaced one by one by "..", e.g. with limit 45
//   C:/aaaa/bbbb/cccc/dddd/eeee/ffff/gggg/video-file.avi
//   -> C:/aaaa/bbbb/cccc/dddd/eeee/../video-file.avi
// and a long name without folders becomes its first `limit` characters + "..".
QString ShortenPath(const QString &path, int limit);

} // namespace workspace
