/*
 * Returns the text of STAMPEL_VERSION_TEXT, which must be a string literal.
 */
#include "workspace/Version.h"

namespace workspace {

QString stampelVersion() { return QStringLiteral(STAMPEL_VERSION_TEXT); }

} // namespace workspace
