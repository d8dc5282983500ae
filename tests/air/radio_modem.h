#pragma once

#include <memory>
#include <string>

#include "tests/air/process.h"

// One software modem (Debian's direwolf) with no sound card: it reads the
// air's sound from a FIFO on its standard input and writes what it
// transmits through ALSA's file plugin into another, both raw 16-bit
// samples at 48 kHz, and offers its AGW port on a port of the test's.

namespace air {

struct ModemSettings {
  int bps = 1200;  // 1200 (AFSK) or 9600 (G3RUH)
  std::string mycall;
  int frack = 3;  // seconds before a frame is asked about again
  int retry = 10;
};

class RadioModem {
 public:
  // Makes the modem's folder below `folder` (its HOME, its FIFOs, its
  // configuration) and picks its AGW port; start() runs it.
  RadioModem(const std::string& folder, const ModemSettings& settings);

  const std::string& tx() const { return tx_; }
  const std::string& rx() const { return rx_; }
  int agw_port() const { return port_; }
  // Starts direwolf and waits until its AGW port takes connections; throws
  // with the modem's own words when it does not within 20 s.
  void start();
  // As pulling its plug.
  void kill();

 private:
  std::string folder_;
  std::string tx_;
  std::string rx_;
  int port_;
  std::unique_ptr<Process> process_;
};

// The direwolf the tests run, or an empty string when there is none.
std::string direwolf_program();

}  // namespace air
