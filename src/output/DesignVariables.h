#pragma once
// The text variables of a listed video (layers/TextVariables.h) and how a
// design's copy takes them: every text layer of it shows that video's name,
// place in the run, dates and size.
#include "layers/TextVariables.h"
#include "output/Design.h"
#include "workspace/ListItem.h"

#include <QDate>
#include <QJsonObject>

namespace output {

// The variables of `video`, number `index` (from 1) of the `count` videos of a
// run on `runDate`. {filedate} is the file's last change, read from disk.
layers::TextVariables videoVariables(const workspace::TList_item &video, int index, int count,
                                     const QDate &runDate);
// Sets the variables of every text layer of `design`; null clears them (the
// text is drawn as written). Whoever renders the design, on its thread.
void setDesignVariables(Design &design, const layers::TextVariables *vars);

// The variables as a JSON object and back (a task child's order). Reading
// takes what it finds and leaves the rest at its default.
QJsonObject variablesToJson(const layers::TextVariables &vars);
layers::TextVariables variablesFromJson(const QJsonObject &obj);

} // namespace output
