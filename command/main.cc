/*
 * Runs the interpreter through the POSIX layer, whose result becomes the exit status.
 */
#include "command/interpreter.h"
#include "dos/posix/program_main.h"

int main(int argc, char** argv) { return dos::posix_main(argc, argv, command::run); }
