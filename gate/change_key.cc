/*
 * Writes numbers as decimal text at the end of a key that is later compared as a whole.
 */
#include "gate/change_key.h"

namespace gate {

void add_number(std::string& key, long long value) {
  key += std::to_string(value);
  // Without the blank, 1 then 23 and 12 then 3 would both read 123.
  key += ' ';
}

void add_identity(std::string& key, const struct stat& st) {
  add_number(key, static_cast<long long>(st.st_dev));
  add_number(key, static_cast<long long>(st.st_ino));
  add_number(key, static_cast<long long>(st.st_mode));
  add_number(key, static_cast<long long>(st.st_uid));
  add_number(key, static_cast<long long>(st.st_size));
  add_number(key, static_cast<long long>(st.st_mtim.tv_sec));
  add_number(key, static_cast<long long>(st.st_mtim.tv_nsec));
  // The change time also moves when a file is rewritten and its modification time is then set
  // back.
  add_number(key, static_cast<long long>(st.st_ctim.tv_sec));
  add_number(key, static_cast<long long>(st.st_ctim.tv_nsec));
  key += '\n';
}

}  // namespace gate
