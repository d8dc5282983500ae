#pragma once

// mbxgate: the mailbox for the users of a Linux packet node. The node hands
// it a user's connection on descriptors 0 and 1 (or it listens itself); it
// runs mbxlist and mbxread for the user as a DOS host program would, and
// sends what they write.

namespace gate {

int main(int argc, char** argv);

}  // namespace gate
