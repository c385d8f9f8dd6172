#pragma once
// Program entry of the desktop program. Main thread.
//
// One copy per user session: a second start hands the files it was given to
// the first copy, asks it to restore and raise its main window, and ends
// without showing anything. Otherwise the windows are created in their fixed
// order (the main window first, which checks the media libraries and ends the
// program with a message when they cannot be used), the splash fades in and
// out, and the main window runs. Files and folders on the command line (the
// desktop's "Open With" passes them so) are added to the list as Add Files
// and Add Folder would. Returns the exit code.
#include <QStringList>

int runStampel(int argc, char **argv);

// The files and folders among `arguments` (the program's name taken off), as
// absolute paths: relative ones are taken from `currentFolder`, "file:" URLs
// become paths, words starting with "-" are options and skipped unless they
// come after "--".
QStringList pathsFromArguments(const QStringList &arguments, const QString &currentFolder);

// The look every window shares: the Fusion style and the program's font.
// Call once after the QApplication exists.
void applyStampelLook();
