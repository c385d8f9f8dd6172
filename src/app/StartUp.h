#pragma once
// Program entry of the desktop program. Main thread.
//
// One copy per user session: a second start asks the first copy to restore
// and raise its main window and ends without showing anything. Otherwise the
// windows are created in their fixed order (the main window first, which
// checks the media libraries and ends the program with a message when they
// cannot be used), the splash fades in and out, and the main window runs.
// No command-line argument is read. Returns the exit code.
int runStampel(int argc, char **argv);

// The look every window shares: the Fusion style and the program's font.
// Call once after the QApplication exists.
void applyStampelLook();
