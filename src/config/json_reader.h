#pragma once
// Strict reading of JSON text: the settings files, the language files and the update answer.
//
// - One JSON value and nothing after it (white space aside); strings must be valid UTF-8.
// - A UTF-8 byte-order mark at the start makes the text invalid.
// - Containers nested more than MAX_DEPTH levels deep make the text invalid. Copying, comparing
//   and writing a value recurse once per level, and the settings file indents each level by
//   four more spaces, so the bound keeps all of that small; real files nest two levels at most.
// - Objects keep the order of their members; a member name given twice keeps its first place
//   and takes its last value. Building an object costs time in proportion to its size, however
//   many members it has (nlohmann's ordered map would look each name up linearly).
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_reader {

constexpr std::size_t MAX_DEPTH = 256;

enum class Error {
    None,
    ByteOrderMark,  // the text starts with EF BB BF
    Syntax,         // not one valid JSON value (invalid UTF-8 and trailing content included)
    TooDeep,        // containers nested more than MAX_DEPTH levels
};

// clang-tidy 14 misreads the implicit members of aggregates holding nlohmann values:
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Result {
    nlohmann::ordered_json value;  // the value read; null unless ok()
    Error error = Error::None;
    std::string message;  // a description of the error in English (the parser's own); empty when ok
    bool ok() const { return error == Error::None; }
};

Result parse(std::string_view text);

}  // namespace json_reader
