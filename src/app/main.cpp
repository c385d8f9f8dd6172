#include "app/StartUp.h"

int main(int argc, char **argv) { return runStampel(argc, argv); }
