#pragma once
// One-line console messages. Standard output carries only tagged lines ("[Info] ...",
// "[Avertissement] ...", ...); each line is written whole and flushed at once, from any thread.
#include <string>
#include <string_view>

namespace console {

// Writes `line` and a line break to standard output, flushed. Thread-safe.
void print_line(std::string_view line);

// Flushes standard output (called before the process ends at once).
void flush();

}  // namespace console
