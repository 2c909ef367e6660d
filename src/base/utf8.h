#pragma once
// UTF-8 <-> UTF-32 conversion for the shortcut buffer and the replacement tables.
// Malformed input never fails: each bad byte becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);
// Number of code points in `text` (malformed bytes count one each).
std::size_t length(std::string_view text);

}  // namespace utf8
