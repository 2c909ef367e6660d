// Language loader and the installed rule. The input is a language file (spanish.json, the only
// file of the languages folder).
// - The installed rule holds exactly when the file is a JSON object with a non-empty
//   "replacements" member.
// - Loading the file's own "name" puts in place exactly the file's string entries without a
//   control character, in file order; nothing else is ever typed: typing each shortcut matches
//   only entries of that table.
#include <cstdint>
#include <map>

#include "base/utf8.h"
#include "config/config.h"
#include "config/json_reader.h"
#include "config/paths.h"
#include "core/language_manager.h"
#include "core/replacement_engine.h"
#include "fuzz_support.h"

using Json = nlohmann::ordered_json;
using Entries = std::vector<std::pair<std::string, std::string>>;

namespace {

fuzz::Root* root = nullptr;
ConfigManager* config = nullptr;
LanguageManager* languages = nullptr;

bool control(const std::string& text) {
    for (char32_t cp : utf8::decode(text))
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return true;
    return false;
}

bool installed_by_rule(const json_reader::Result& parsed) {
    if (!parsed.ok() || !parsed.value.is_object() || !parsed.value.contains("replacements"))
        return false;
    const Json& r = parsed.value.at("replacements");
    if (r.is_object() || r.is_array())
        return !r.empty();
    return r.is_string() && !r.get<std::string>().empty();
}

Entries usable_entries(const json_reader::Result& parsed) {
    Entries out;
    const auto it = parsed.value.find("replacements");
    if (it == parsed.value.end() || !it->is_object())
        return out;
    for (const auto& [shortcut, replacement] : it->items())
        if (replacement.is_string() && !control(shortcut) &&
            !control(replacement.get<std::string>()))
            out.emplace_back(shortcut, replacement.get<std::string>());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    root = new fuzz::Root;
    root->write(QStringLiteral("src/config/default_config.json"), R"({"language": "none"})");
    config = new ConfigManager(paths::Mode::Development, root->path());
    languages = new LanguageManager(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    root->clear_languages();
    root->write(QStringLiteral("src/languages/spanish.json"), input);
    const json_reader::Result parsed =
        json_reader::parse(std::string_view(input.constData(), size));

    fuzz::check(
        is_language_file_installed(root->languages_dir() + QStringLiteral("/spanish.json")) ==
            installed_by_rule(parsed),
        "the installed rule differs");

    const LanguageFileContent content =
        read_language_file(std::string_view(input.constData(), size), "spanish.json");
    const bool valid = parsed.ok() && parsed.value.is_object();
    fuzz::check(content.valid == valid, "validity differs from the reader's");
    if (!valid)
        return 0;
    const Entries expected = usable_entries(parsed);
    fuzz::check(content.entries == expected, "the usable entries differ");

    const auto name = parsed.value.find("name");
    const bool named = name != parsed.value.end() && name->is_string();
    languages->set_language(named ? name->get<std::string>() : std::string("\x01none"));
    const ReplacementTablePtr table = languages->get_replacements();
    if (!named) {
        fuzz::check(table->empty(), "a table without a matching name");
        return 0;
    }
    Entries loaded;
    for (const ReplacementEntry& entry : *table) {
        fuzz::check(!control(entry.shortcut_utf8) && !control(entry.replacement_utf8),
                    "a control character in the table");
        loaded.emplace_back(entry.shortcut_utf8, entry.replacement_utf8);
    }
    fuzz::check(loaded == expected, "the loaded table differs from the file");

    std::map<std::string, std::string> by_shortcut(expected.begin(), expected.end());
    ReplacementEngine buffer(languages);
    for (const ReplacementEntry& entry : *table) {
        buffer.reset_buffer();
        for (char32_t c : entry.shortcut) {
            const MatchResult r = buffer.add_char(c);
            if (!r.shortcut)
                continue;
            const auto found = by_shortcut.find(*r.shortcut);
            fuzz::check(found != by_shortcut.end() && found->second == *r.replacement,
                        "a match that is no entry of the table");
        }
    }
    return 0;
}
