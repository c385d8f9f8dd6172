#pragma once
// What a run's parent and a task child say to each other (see TaskProcess.h
// for who starts whom). The parent writes the order as one line of JSON on
// the child's standard input, then steering lines ("pause", "resume",
// "stop"); the child writes one line of JSON per event on its standard
// output:
//
//   {"progress": [doneUs, durationUs]}
//   {"created": "/out/clip_(new).mp4"}      the final name the output will get
//   {"priorityRefused": true}
//   {"inputDone": true}                     read and decoded to the end; the next task may start
//   {"end": {"finished": true, "failed": false, "partial": false, "message": "", "output": "..."}}
//
// Pure functions of their arguments; any thread.
#include "layers/TextVariables.h"
#include "media/Encoder.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace output {

// One task as handed to a child.
struct TaskOrder {
    media::TInputOptions input;
    QString secondInput; // empty: none
    media::TOutputOptions output;
    int priority = 3; // media::Encoder::setThreadPriority
    int progressIntervalMs = 500;
    QByteArray design;    // template JSON of the run's design
    QString designFolder; // the folder its picture paths are relative to
    // The text variables of the task's video; none: the text as written.
    std::optional<layers::TextVariables> variables;
};

QByteArray taskOrderToJson(const TaskOrder &order);
bool taskOrderFromJson(const QByteArray &json, TaskOrder &order, QString *error);

// The event lines (without the line end).
QByteArray progressLine(qint64 doneUs, qint64 durationUs);
QByteArray createdLine(const QString &fileName);
QByteArray priorityRefusedLine();
QByteArray inputDoneLine();
QByteArray endLine(const media::TTerminateInfo &info);

} // namespace output
