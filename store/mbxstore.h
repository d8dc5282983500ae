#pragma once

// mbxstore: the sysop's tool that keeps the mail store and the message
// directory file of a box, so that mbxlist and mbxread serve what it holds.
// A host tool: it works on the host's files directly.

namespace store {

// The whole tool; returns the exit status.
int main(int argc, char** argv);

}  // namespace store
