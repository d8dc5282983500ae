#pragma once

// The two programs read text by nearly the same rules; where they differ,
// the rule asks which program it serves.

namespace common {

enum class Dialect { list_builder, message_reader };

}  // namespace common
