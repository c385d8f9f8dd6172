#pragma once
// The program's version as people and the update check read it: a decimal
// number such as "5.2" (major.minor), set once in the top CMakeLists.
#include <QString>

namespace workspace {

QString stampelVersion();

} // namespace workspace
