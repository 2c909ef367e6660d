// Settings loader and writer. The input is the user's config.json.
// - A JSON object that json_reader accepts, and whose settings are written within the size
//   limit, is merged over the defaults (user wins in place, new keys appended); anything else
//   leaves the defaults and is set aside whole, byte for byte, at the first write.
// - written_size() is the size of what format_config() writes.
// - A save succeeds, and the written file reads back equal to the map, in order, ASCII only.
// - The writer alone: any value read, written as a member, reads back equal.
#include <QFileInfo>
#include <cstdint>

#include "config/config.h"
#include "config/json_reader.h"
#include "config/paths.h"
#include "fuzz_support.h"

using Json = nlohmann::ordered_json;

namespace {

const char DEFAULTS[] =
    R"({"enabled": true, "language": "Espagnol", "theme": "light", "ui_mode": "standard"})";

fuzz::Root* root = nullptr;

std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const Json& member : value)
            deepest = std::max(deepest, depth_of(member));
    return value.is_structured() ? deepest + 1 : 0;
}

bool is_ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void check_writer(const Json& value) {
    if (depth_of(value) >= json_reader::MAX_DEPTH)
        return;  // one level more would be too deep to read back
    Json wrapped = Json::object();
    wrapped["v"] = value;
    const std::string text = format_config(wrapped);
    fuzz::check(written_size(wrapped) == text.size(),
                "written_size() differs from the written form");
    fuzz::check(is_ascii(text), "the written form holds non-ASCII bytes");
    const json_reader::Result again = json_reader::parse(text);
    fuzz::check(again.ok(), "the written form does not read back");
    fuzz::check(again.value == wrapped, "the written form reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    root = new fuzz::Root;
    root->write(QStringLiteral("src/config/default_config.json"), DEFAULTS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    root->clear_user_files();
    root->write(QStringLiteral("config.json"), input);

    const json_reader::Result read = json_reader::parse(std::string_view(input.constData(), size));
    if (read.ok())
        check_writer(read.value);
    const Json defaults = Json::parse(DEFAULTS);
    Json expected = defaults;
    if (read.ok() && read.value.is_object())
        for (const auto& [key, value] : read.value.items())
            expected[key] = value;
    // Taken only when its settings can be written within the limit.
    const bool accepted =
        read.ok() && read.value.is_object() &&
        written_size(expected) <= static_cast<std::size_t>(ConfigManager::MAX_FILE_BYTES);
    if (!accepted)
        expected = defaults;

    ConfigManager config(paths::Mode::Development, root->path());
    fuzz::check(config.user_file_read_error().isEmpty(), "a plain file was taken as unreadable");
    fuzz::check(config.config() == expected, "the loaded map is not the merge");

    const SaveResult saved = config.set("enabled", false);
    fuzz::check(saved.ok, "the save failed");
    expected["enabled"] = false;
    const std::string written = root->read(QStringLiteral("config.json")).toStdString();
    fuzz::check(is_ascii(written), "the written file holds non-ASCII bytes");
    const json_reader::Result reread = json_reader::parse(written);
    fuzz::check(reread.ok() && reread.value == expected,
                "the written file does not read back as the map");
    const QString kept = root->user_config_path() + QStringLiteral(".invalid");
    if (accepted)
        fuzz::check(!QFileInfo::exists(kept), "an accepted file was set aside");
    else
        fuzz::check(root->read(QStringLiteral("config.json.invalid")) == input,
                    "the refused file was not kept whole");
    return 0;
}
