/*
 * Starts the reader through the POSIX DOS layer, whose result becomes the exit status.
 */
#include "dos/posix/program_main.h"
#include "reader/mbxread.h"

int main(int argc, char** argv) { return dos::posix_main(argc, argv, reader::run); }
