/*
 * Hands the process's arguments to store::main and returns its status.
 */
#include "store/mbxstore.h"

int main(int argc, char** argv) { return store::main(argc, argv); }
