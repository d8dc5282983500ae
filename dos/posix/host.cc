/*
 * Puts the services of one run together and builds the platform over them, each service
 * constructed before the platform that refers to it.
 */
#include "dos/posix/host.h"

#include <utility>

namespace dos {

PosixHost::PosixHost(SessionStore& session, Environment environment,
                     std::vector<std::string> arguments, bool mirror, Nesting nesting)
    : launcher_(nesting),
      platform_{fs_,
                session,
                clock_,
                keyboard_,
                console_,
                launcher_,
                std::move(environment),
                std::move(arguments),
                nullptr,
                nesting.depth} {
  if (mirror && console_.is_terminal()) {
    mirror_.emplace(console_);
    // The mirror lives inside the host, so this pointer holds as long as platform_ does.
    platform_.mirror = &*mirror_;
  }
}

}  // namespace dos
