#pragma once

#include <string>

// Where the two builds and this table's own tools are, as the table's build
// was configured (tests/dosbox/CMakeLists.txt).

namespace dosbox {

// The Linux build's programs: dosrun, mbxlist, mbxread and the interpreter.
std::string linux_bin();
// The folder of MBXLIST.EXE and MBXREAD.EXE.
std::string dos_bin();
// The interpreter .EXE that COMSPEC names in DOSBox; "" for DOSBox's own
// shell.
std::string dos_interpreter();
// SCRDUMP.COM and STANDIN.EXE.
std::string dos_tools();
// The top of the source tree.
std::string source_tree();

}  // namespace dosbox
