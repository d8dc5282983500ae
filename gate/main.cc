/*
 * Hands the command line to gate::main and exits with its result.
 */
#include "gate/gate.h"

int main(int argc, char** argv) { return gate::main(argc, argv); }
