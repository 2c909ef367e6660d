#pragma once
// Small Win32 helpers shared by the Windows platform pieces: UTF-8 <-> UTF-16 conversion and
// the system's message text for an error code.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win32 {

std::string to_utf8(std::wstring_view text);
// Throws std::invalid_argument for text that is not valid UTF-8.
std::wstring from_utf8(std::string_view text);

// The system's description of a Win32 error code or an HRESULT (FormatMessageW), as UTF-8,
// without the trailing line break. Never empty: an unknown code gives its number.
std::string system_message(std::uint32_t code);

}  // namespace platform::win32
