/*
 * Runs the list builder as a POSIX program and returns posix_main's result.
 */
#include "dos/posix/program_main.h"
#include "list/mbxlist.h"

int main(int argc, char** argv) { return dos::posix_main(argc, argv, list::run); }
