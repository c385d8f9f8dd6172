/*
 * Turns a task's order into one line of JSON and back, and builds the event lines a child reports
 * with. The parent's launch() sends the text of taskOrderToJson() plus a line end, and
 * taskOrderFromJson() rebuilds the order from it, so both must agree on every key. The functions
 * share no state; all the writers end in line().
 */
#include "output/TaskOrder.h"

#include "output/DesignVariables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace output {

namespace {

QJsonObject inputToJson(const media::TInputOptions &in)
{
    return QJsonObject{{QStringLiteral("file"), in.FileName}, {QStringLiteral("options"), in.Options}};
}

media::TInputOptions inputFromJson(const QJsonObject &o)
{
    media::TInputOptions in;
    in.FileName = o.value(QLatin1String("file")).toString();
    in.Options = o.value(QLatin1String("options")).toString();
    return in;
}

// Compact form puts no line break between tokens, and JSON escapes those inside strings, so the
// result is one line whatever a file name or message holds. The sender adds the '\n' that
// readLines() splits at.
QByteArray line(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

QByteArray taskOrderToJson(const TaskOrder &order)
{
    QJsonObject o;
    o.insert(QStringLiteral("input"), inputToJson(order.input));
    if (!order.secondInput.isEmpty())
        o.insert(QStringLiteral("secondInput"), order.secondInput);
    o.insert(QStringLiteral("output"), order.output.FileName);
    o.insert(QStringLiteral("options"), order.output.Options);
    o.insert(QStringLiteral("hook"), order.output.VideoInputHook);
    o.insert(QStringLiteral("priority"), order.priority);
    o.insert(QStringLiteral("progressIntervalMs"), order.progressIntervalMs);
    QJsonParseError parsed;
    const QJsonDocument design = QJsonDocument::fromJson(order.design, &parsed);
    // Nested as an object, not as quoted text, so the reader gets the same content but not
    // necessarily the same bytes.
    o.insert(QStringLiteral("design"), design.object());
    o.insert(QStringLiteral("designFolder"), order.designFolder);
    if (order.variables)
        o.insert(QStringLiteral("variables"), variablesToJson(*order.variables));
    return line(o);
}

// Returns false with `order` untouched when the text is no JSON object, but already overwritten
// when a file name is missing. `error` may be null.
bool taskOrderFromJson(const QByteArray &json, TaskOrder &order, QString *error)
{
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parsed);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("The task description is not a JSON object: ") + parsed.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    order.input = inputFromJson(o.value(QLatin1String("input")).toObject());
    order.secondInput = o.value(QLatin1String("secondInput")).toString();
    order.output = media::TOutputOptions();
    order.output.FileName = o.value(QLatin1String("output")).toString();
    order.output.Options = o.value(QLatin1String("options")).toString();
    order.output.VideoInputHook = o.value(QLatin1String("hook")).toBool();
    // A missing or non-numeric value falls back to the default TaskOrder itself has, here 3 and
    // below 500.
    order.priority = o.value(QLatin1String("priority")).toInt(3);
    order.progressIntervalMs = o.value(QLatin1String("progressIntervalMs")).toInt(500);
    order.design = QJsonDocument(o.value(QLatin1String("design")).toObject()).toJson(QJsonDocument::Compact);
    order.designFolder = o.value(QLatin1String("designFolder")).toString();
    // Cleared first, so that a reused order does not keep the variables of an earlier task.
    order.variables.reset();
    if (o.value(QLatin1String("variables")).isObject())
        order.variables = variablesFromJson(o.value(QLatin1String("variables")).toObject());
    if (order.input.FileName.isEmpty() || order.output.FileName.isEmpty()) {
        if (error)
            *error = QStringLiteral("The task description names no input or no output");
        return false;
    }
    return true;
}

QByteArray progressLine(qint64 doneUs, qint64 durationUs)
{
    // A double holds whole microseconds exactly up to 2^53, about 285 years. 1.5 s of 60 s gives
    // {"progress":[1500000,60000000]}.
    return line({{QStringLiteral("progress"), QJsonArray{double(doneUs), double(durationUs)}}});
}

QByteArray createdLine(const QString &fileName) { return line({{QStringLiteral("created"), fileName}}); }

// handleLine() looks only for the key; the value true is not read.
QByteArray priorityRefusedLine() { return line({{QStringLiteral("priorityRefused"), true}}); }

QByteArray inputDoneLine() { return line({{QStringLiteral("inputDone"), true}}); }

QByteArray endLine(const media::TTerminateInfo &info)
{
    // TaskIndex is left out: the parent fills in its own in onFinished().
    return line({{QStringLiteral("end"), QJsonObject{{QStringLiteral("finished"), info.Finished},
                                                     {QStringLiteral("failed"), info.Failed},
                                                     {QStringLiteral("partial"), info.Partial},
                                                     {QStringLiteral("message"), info.Message},
                                                     {QStringLiteral("output"), info.OutputFile}}}});
}

} // namespace output
