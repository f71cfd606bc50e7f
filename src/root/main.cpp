/*
 * Passes the command line to pendro::run and returns its exit code.
 */
#include "root/run.h"

int main(int argc, char** argv) { return pendro::run(argc, argv); }
