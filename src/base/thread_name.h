#pragma once
// Names for the program's threads, as debuggers, `top -H` and crash reports show them.
#include <string_view>

namespace threads {

// Gives the calling thread `name` (ASCII; Linux keeps the first 15 bytes). Best effort: where
// the system cannot name threads, nothing happens.
void set_current_name(std::string_view name);

}  // namespace threads
