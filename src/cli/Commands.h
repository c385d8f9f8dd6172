#pragma once
// Sub-commands of stampel-cli. Each takes the arguments after its name and
// returns the process exit status: 0 success, 1 failure of the work, 2 usage
// error. Output goes to `out` (standard output), reports and errors to `err`.
#include <QStringList>
#include <QTextStream>

namespace cli {

struct Command {
    const char *name;
    const char *usage;   // one line: arguments after the name
    const char *summary; // one line
    int (*run)(const QStringList &args, QTextStream &out, QTextStream &err);
    bool hidden = false; // run by the program itself; not in the usage text
};

// The table main() dispatches on; add a command by adding its line there.
extern const Command kCommands[];
extern const int kCommandCount;

int runProbe(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace cli
