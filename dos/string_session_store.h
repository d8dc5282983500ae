#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dos/session_store.h"

// A session whose state is a string in memory: one that is shaped before it
// is stored, or one that tests look into.

namespace dos {

class StringSessionStore : public SessionStore {
 public:
  // Named as a session folder is: its state file is name + "/state".
  explicit StringSessionStore(std::string name = "/session",
                              std::optional<std::string> text = std::nullopt)
      : name_(std::move(name)), text_(std::move(text)) {}
  std::string name() const override { return name_; }
  std::string file() const override { return name_ + "/state"; }
  std::optional<std::string> read() override { return text_; }
  void write(const std::string& text) override { text_ = text; }
  // Nothing else shares the string.
  void lock() override {}
  void unlock() override {}

  // The state as it stands; nothing when there is none.
  const std::optional<std::string>& text() const { return text_; }
  void set_text(std::optional<std::string> text) { text_ = std::move(text); }

 private:
  std::string name_;
  std::optional<std::string> text_;
};

}  // namespace dos
