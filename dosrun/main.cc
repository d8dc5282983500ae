/*
 * Hands the command line to dosrun::main and returns its status.
 */
#include "dosrun/dosrun.h"

int main(int argc, char** argv) { return dosrun::main(argc, argv); }
