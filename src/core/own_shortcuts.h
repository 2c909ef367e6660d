#pragma once
// The user's own shortcuts (`custom_shortcuts`) and the switched-off ones
// (`disabled_shortcuts`): what an own shortcut may be, the table the matcher gets, and the
// file that carries both to another computer ("Exporter…", "Importer…").
//
// An own shortcut has 2 to 5 characters (the buffer keeps the last five typed), no space (a
// space ends the word) and no control character; its replacement has 1 to 32 characters and
// no control character. At most MAX_COUNT of them are used.
//
// The exchange file is outside input: read with json_reader (strict JSON, UTF-8, bounded
// nesting) and at most MAX_FILE_BYTES, every entry checked as above. It is one object:
//     {"format": "OrvaLume raccourcis", "version": 1,
//      "custom_shortcuts": {"=x": "×"}, "disabled_shortcuts": ["''"]}
// and either member may be missing (not both).
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/replacement_engine.h"

namespace own_shortcuts {

using settings::TextPairs;

inline constexpr std::size_t MIN_LENGTH = 2;
inline constexpr std::size_t MAX_LENGTH = SHORTCUT_BUFFER_SIZE;
inline constexpr std::size_t MAX_REPLACEMENT = 32;
inline constexpr std::size_t MAX_COUNT = 10000;
inline constexpr qint64 MAX_FILE_BYTES = 4 * 1024 * 1024;

// Why `shortcut` -> `replacement` cannot be an own shortcut, in French ("Le remplacement
// dépasse 32 caractères."); empty when it can. Duplicates are the caller's to find.
std::string problem(std::string_view shortcut, std::string_view replacement);

// The own shortcuts the matcher uses: the usable entries of `stored` (the first MAX_COUNT),
// longest shortcut first and otherwise in their order, and one "[Avertissement]" line per
// entry left out (and one for those beyond the limit).
struct Loaded {
    ReplacementTablePtr table;
    std::vector<std::string> warnings;
};
Loaded load(const TextPairs& stored);

// The exchange file's text (UTF-8, four spaces a level).
std::string export_text(const TextPairs& own, const std::vector<std::string>& disabled);

// What an exchange file holds. With `error` set (in French), nothing of it is usable.
struct ImportFile {
    std::string error;
    TextPairs entries;                  // usable own shortcuts, in the file's order
    std::vector<std::string> disabled;  // usable switched-off shortcuts, each once
    std::vector<std::string> skipped;   // one French line per entry left out
    bool ok() const { return error.empty(); }
};
ImportFile read_exchange_file(std::string_view bytes);
// The same for the file at `path`: a plain file of at most MAX_FILE_BYTES (file_io::read).
ImportFile read_exchange_path(const QString& path);

// What importing `file` over the current settings does, before it is done.
struct Replaced {
    std::string shortcut, before, after;
};
struct ImportPlan {
    TextPairs added;                          // new own shortcuts
    std::vector<Replaced> replaced;           // own shortcuts that get another replacement
    std::size_t unchanged = 0;                // already there with the same replacement
    std::size_t over_limit = 0;               // new ones beyond MAX_COUNT, left out
    std::vector<std::string> newly_disabled;  // switched off by the import
    TextPairs own_after;                      // `custom_shortcuts` once imported
    std::vector<std::string> disabled_after;  // `disabled_shortcuts` once imported
    bool changes_nothing() const {
        return added.empty() && replaced.empty() && newly_disabled.empty();
    }
};
ImportPlan plan_import(const TextPairs& own, const std::vector<std::string>& disabled,
                       const ImportFile& file);

}  // namespace own_shortcuts
