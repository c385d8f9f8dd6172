/*
 * Hands the arguments to runStampel() and returns its exit code.
 */
#include "app/startup/StartUp.h"

int main(int argc, char **argv) { return runStampel(argc, argv); }
