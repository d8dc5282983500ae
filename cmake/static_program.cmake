# How the DOS programs are linked (pktbx_static_program in each folder). The host starts them over and over, and
# mbxread starts the interpreter three times a request, so a start counts:
# linked whole, as a static PIE (which keeps address randomisation), a
# program skips the dynamic loader and starts and ends in 0.8 ms here, against
# 1.8 ms linked as usual (bench/README.md). Where the toolchain cannot make
# one that runs, the C++ runtime alone is linked in (1.0 ms); sanitizer and
# fuzzer builds keep the usual linking. What none of their code reaches is
# left out of them (every function and datum in a section of its own, the
# unused sections dropped): the code a start runs lies closer together, a
# few pages fewer to fault in at every start (5 % of the interpreter's).
include_guard(GLOBAL)

if(NOT PKTBX_SANITIZE AND NOT PKTBX_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  include(CheckCXXSourceRuns)
  include(CheckLinkerFlag)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_runs([[
    #include <stdexcept>
    #include <string>
    int main() {
      try {
        throw std::runtime_error(std::string(40, 'x'));
      } catch (const std::exception& e) {
        return e.what()[39] == 'x' ? 0 : 1;
      }
    }
  ]] PKTBX_STATIC_PIE_RUNS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  check_linker_flag(CXX -static-libstdc++ PKTBX_HAVE_STATIC_LIBSTDCXX)
endif()

function(pktbx_static_program target)
  if(PKTBX_SANITIZE OR PKTBX_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(PKTBX_STATIC_PIE_RUNS)
    # Alone: GCC 12 given -static-libgcc beside it links a program that
    # crashes as it starts.
    target_link_options(${target} PRIVATE -static-pie)
  elseif(PKTBX_HAVE_STATIC_LIBSTDCXX)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
