#pragma once
// Program entry of the desktop program: runs the application and returns its
// exit code. Main thread.
int runStampel(int argc, char **argv);
