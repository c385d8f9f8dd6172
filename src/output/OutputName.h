#pragma once
// How an output file is named, in one place for the option builder (the name
// a task is planned with) and the encoder's namer (the next name when another
// run took the planned one first while this run was converting).
//
// An output of "clip.avi" planned into folder F is named F/clip_(new).ext,
// else F/clip_(new_1).ext, F/clip_(new_2).ext, ... : the first that is not
// taken. One rule says whether a name is taken (outputNameTaken): a file or
// a link (even a dangling one) of that name, a working file of that name
// (media::partialOutputPath: a run is writing it, or one was killed while
// writing it), or a link of the working name, or a name given to an earlier
// video of the same run. Pure apart from the checks on disk; any thread.
#include <QSet>
#include <QString>

namespace output {

// Whether `name` is taken by the rule above; `reserved` holds the names
// handed out in this run so far.
bool outputNameTaken(const QString &name, const QSet<QString> &reserved = {});

// The first free output name: base + "_(new)" + ending, else
// base + "_(new_N)" + ending with the first N = 1, 2, ... that is free.
QString freeOutputName(const QString &base, const QString &ending, const QSet<QString> &reserved = {});

// The name after `taken` in that sequence: "_(new)" becomes "_(new_1)",
// "_(new_N)" becomes "_(new_N+1)" (the last such mark in the file name).
// Whether it is free is not checked. A name without the mark gets "_(new_1)"
// before its extension.
QString nextOutputName(const QString &taken);

// The next name for an output whose name another run took first: the first
// of the sequence after `taken` that is not taken. The encoder's namer.
QString nextFreeOutputName(const QString &taken, const QSet<QString> &reserved = {});

} // namespace output
