#include "config/config.h"

#include "base/console.h"
#include "base/utf8.h"
#include "config/file_io.h"
#include "config/json_reader.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

#if defined(Q_OS_WIN)
constexpr const char* LINE_BREAK = "\r\n";
#else
constexpr const char* LINE_BREAK = "\n";
#endif

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

void warn(const std::string& text) { console::print_line("[Avertissement] " + text); }

enum class ReadStatus {
    Ok,
    Missing,
    Unreadable,
    Invalid
};

const std::string WRITTEN_TOO_LARGE =
    " (plus de " + std::to_string(ConfigManager::MAX_FILE_BYTES >> 20) + " Mo une fois enregistré)";

// clang-tidy 14 misreads the implicit members of aggregates holding nlohmann values:
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ReadOutcome {
    ReadStatus status = ReadStatus::Ok;
    ConfigMap map;       // the object read, when Ok
    QString reason;      // the system's reason, when Unreadable
    std::string detail;  // what makes it invalid, in French, when it is worth saying
};

// Reads `path` and parses it as one JSON object (json_reader: no byte-order mark, bounded
// nesting; file_io: plain files of at most MAX_FILE_BYTES).
ReadOutcome read_object(const QString& path) {
    ReadOutcome out;
    const file_io::ReadResult file = file_io::read(path, ConfigManager::MAX_FILE_BYTES);
    switch (file.status) {
        case file_io::ReadStatus::Missing:
            out.status = ReadStatus::Missing;
            return out;
        case file_io::ReadStatus::Unreadable:
            out.status = ReadStatus::Unreadable;
            out.reason = file.reason;
            return out;
        case file_io::ReadStatus::TooLarge:
            out.status = ReadStatus::Invalid;
            out.detail = " (plus de " +
                         std::to_string(ConfigManager::MAX_FILE_BYTES / (1024 * 1024)) + " Mo)";
            return out;
        case file_io::ReadStatus::Ok:
            break;
    }
    json_reader::Result parsed = json_reader::parse(
        std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())));
    if (!parsed.ok() || !parsed.value.is_object()) {
        out.status = ReadStatus::Invalid;
        if (parsed.error == json_reader::Error::TooDeep)
            out.detail = " (valeurs imbriquées sur plus de " +
                         std::to_string(json_reader::MAX_DEPTH) + " niveaux)";
        return out;
    }
    out.map = std::move(parsed.value);
    return out;
}

// The text nlohmann writes (`dump`: four spaces a level, every character outside ASCII escaped,
// invalid UTF-8 written as U+FFFD) as the file holds it, or only its size: each line break as
// the platform's, and DEL (U+007F), which the writer escapes although it is ASCII, as it is.
// Strings hold their line breaks escaped, so every line break in the text is one of the
// layout's; escapes are "\x" or "\uXXXX", and a backslash appears nowhere else.
std::size_t file_form(std::string_view dumped, std::string* out) {
    std::size_t size = 0;
    const auto put = [&](std::string_view piece) {
        size += piece.size();
        if (out)
            out->append(piece);
    };
    for (std::size_t at = 0; at < dumped.size();) {
        const std::size_t special = std::min(dumped.find_first_of("\n\\", at), dumped.size());
        put(dumped.substr(at, special - at));
        if (special == dumped.size())
            break;
        if (dumped[special] == '\n') {
            put(LINE_BREAK);
            at = special + 1;
            continue;
        }
        const std::size_t length =
            special + 1 < dumped.size() && dumped[special + 1] == 'u' ? 6 : 2;
        const std::string_view escape = dumped.substr(special, length);
        put(escape == "\\u007f" ? std::string_view("\x7F") : escape);
        at = special + escape.size();
    }
    return size;
}

std::string dumped(const ConfigMap& value, int indent) {
    return value.dump(indent, ' ', true, ConfigMap::error_handler_t::replace);
}

// The written size of a text, quotes included. Most are printable ASCII without a quote or a
// backslash, written as they are; the others are written to be measured.
std::size_t measure_text(const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    return plain ? text.size() + 2 : file_form(dumped(ConfigMap(text), -1), nullptr);
}

// The size of file_form(dumped(value, 4)) for `value` written `depth` levels down, without
// making the text: a hostile map (a few hundred deep levels of wide arrays) may be written
// into gigabytes, which are measured here, not made. Integers and plain texts are counted,
// the other scalars written one by one; the layout around them is the writer's: "[]" and
// "{}" when empty, else the opening bracket, each member on a line of its own indented one
// level further ("key": value for an object), a comma after each but the last, and the
// closing bracket on a line indented as the container.
std::size_t measure(const ConfigMap& value, std::size_t depth) {
    const std::size_t line_break = std::string_view(LINE_BREAK).size();
    char digits[24];
    switch (value.type()) {
        case ConfigMap::value_t::string:
            return measure_text(value.get_ref<const std::string&>());
        case ConfigMap::value_t::number_integer:
            return std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr -
                   digits;
        case ConfigMap::value_t::number_unsigned:
            return std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr -
                   digits;
        case ConfigMap::value_t::array:
        case ConfigMap::value_t::object:
            break;
        default:  // true, false, null, a fraction
            return file_form(dumped(value, -1), nullptr);
    }
    if (value.empty())
        return 2;
    std::size_t size = 1 + line_break;  // the opening bracket
    const std::size_t indent = 4 * (depth + 1);
    if (value.is_object()) {
        for (const auto& member : value.get_ref<const ConfigMap::object_t&>())
            size += indent + measure_text(member.first) + 2 + measure(member.second, depth + 1) +
                    1 + line_break;
    } else {
        for (const ConfigMap& member : value)
            size += indent + measure(member, depth + 1) + 1 + line_break;
    }
    return size - 1 + 4 * depth + 1;  // no comma after the last; the closing bracket
}

}  // namespace

std::string format_config(const ConfigMap& map) {
    std::string text = dumped(map.is_object() ? map : ConfigMap::object(), 4);
    // Most maps hold no DEL: on a system whose line break is the writer's, the text is the file.
    // (An escaped backslash before "u007f" is found too, and only costs the rewriting.)
    if (std::string_view(LINE_BREAK) == "\n" && text.find("\\u007f") == std::string::npos)
        return text;
    std::string file;
    file.reserve(text.size());
    file_form(text, &file);
    return file;
}

std::size_t written_size(const ConfigMap& map) {
    return measure(map.is_object() ? map : ConfigMap::object(), 0);
}

bool is_truthy(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
        case nlohmann::ordered_json::value_t::discarded:
            return false;
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::ordered_json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::ordered_json::value_t::number_float:
            return value.get<double>() != 0.0;
        case nlohmann::ordered_json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object:
        case nlohmann::ordered_json::value_t::binary:
            return !value.empty();
    }
    return false;
}

QString default_help_size(const QString& ui_mode) {
    if (ui_mode == QLatin1String("simple"))
        return QStringLiteral("small");
    if (ui_mode == QLatin1String("advanced"))
        return QStringLiteral("large");
    return QStringLiteral("medium");
}

ConfigManager::ConfigManager() : ConfigManager(paths::build_mode(), paths::resource_root()) {}

ConfigManager::ConfigManager(paths::Mode mode, const QString& base)
    : base_dir(QDir::cleanPath(QDir(base).absolutePath())), mode_(mode) {
    default_config_path = base_dir + QStringLiteral("/src/config/default_config.json");
    if (mode_ == paths::Mode::Packaged) {
        const QString folder = paths::packaged_user_config_dir();
        QDir().mkpath(folder);
        user_config_path = folder + QStringLiteral("/config.json");
    } else {
        user_config_path = base_dir + QStringLiteral("/config.json");
    }
    // What an earlier run left when it was killed in the middle of a write.
    file_io::remove_stale_temporaries(user_config_path);
    config_ = _make_snapshot(load_config());
}

ConfigMap ConfigManager::load_config() {
    ConfigMap map = ConfigMap::object();

    ReadOutcome defaults = read_object(default_config_path);
    if (defaults.status == ReadStatus::Ok && written_size(defaults.map) > MAX_FILE_BYTES) {
        defaults.status = ReadStatus::Invalid;
        defaults.detail = WRITTEN_TOO_LARGE;
    }
    switch (defaults.status) {
        case ReadStatus::Ok:
            map = std::move(defaults.map);
            break;
        case ReadStatus::Missing:
        case ReadStatus::Unreadable:
            warn("Le fichier de configuration par défaut " + native(default_config_path) +
                 " est introuvable ou illisible. Il a été ignoré.");
            break;
        case ReadStatus::Invalid:
            warn("Le fichier de configuration par défaut " + native(default_config_path) +
                 " est vide ou invalide" + defaults.detail + ". Il a été ignoré.");
            break;
    }

    keep_invalid_user_file_ = false;
    unreadable_reason_.clear();
    ReadOutcome user = read_object(user_config_path);
    if (user.status == ReadStatus::Ok) {
        ConfigMap merged = _merge(map, std::move(user.map));
        // Each level is indented by four more spaces: a file that is small but deep and wide
        // can be written hundreds of times larger. The program never writes a file that it
        // would refuse to read at the next start.
        if (written_size(merged) <= MAX_FILE_BYTES)
            return merged;
        user.status = ReadStatus::Invalid;
        user.detail = WRITTEN_TOO_LARGE;
    }
    switch (user.status) {
        case ReadStatus::Ok:  // merged above
        case ReadStatus::Missing:
            break;
        case ReadStatus::Unreadable:
            unreadable_reason_ =
                user.reason.isEmpty() ? QStringLiteral("unknown error") : user.reason;
            warn("Le fichier de configuration " + native(user_config_path) +
                 " n'a pas pu être lu (" + unreadable_reason_.toStdString() +
                 "). Il est laissé tel quel : les réglages par défaut sont utilisés et les "
                 "modifications "
                 "ne seront pas enregistrées.");
            break;
        case ReadStatus::Invalid:
            keep_invalid_user_file_ = true;
            warn("Le fichier de configuration " + native(user_config_path) +
                 " est vide ou invalide" + user.detail +
                 ". Il a été ignoré et sera conservé sous " + native(_free_kept_name()) +
                 " avant le prochain enregistrement.");
            break;
    }
    return map;
}

ConfigMap ConfigManager::_merge(ConfigMap defaults, ConfigMap user) {
    // Shallow merge, user wins in place. The reader has made the user's keys unique, so only
    // the defaults' keys need an index: linear in the number of keys.
    ConfigMap map = std::move(defaults);
    ConfigMap::object_t& merged = map.get_ref<ConfigMap::object_t&>();
    std::unordered_map<std::string, std::size_t> defaults_index;
    defaults_index.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        defaults_index.emplace(merged.begin()[i].first, i);
    ConfigMap::object_t& members = user.get_ref<ConfigMap::object_t&>();
    merged.reserve(merged.size() + members.size());
    for (auto& member : members) {
        const auto it = defaults_index.find(member.first);
        if (it == defaults_index.end())
            merged.emplace_back(member.first, std::move(member.second));
        else
            merged.begin()[it->second].second = std::move(member.second);
    }
    return map;
}

QString ConfigManager::_free_kept_name() const { return file_io::free_kept_name(user_config_path); }

SaveResult ConfigManager::save_config() {
    const std::shared_ptr<const Snapshot> snap = snapshot();

    if (!unreadable_reason_.isEmpty()) {
        SaveResult refused{
            false, QStringLiteral("le fichier existant n'a pas pu être lu au démarrage (%1) ; "
                                  "il est laissé tel quel et les modifications ne seront pas "
                                  "conservées après la fermeture d'OrvaLume.")
                       .arg(unreadable_reason_)};
        refused.user_file_unreadable = true;
        return refused;
    }

    if (mode_ == paths::Mode::Packaged)
        QDir().mkpath(QFileInfo(user_config_path).absolutePath());

    // An invalid user file is set aside before it is replaced, never silently lost, and
    // without replacing one kept earlier.
    if (keep_invalid_user_file_) {
        if (QFileInfo(user_config_path).exists()) {
            const QString failure = file_io::keep_aside(user_config_path, _free_kept_name());
            if (!failure.isEmpty())
                return SaveResult{false, failure};
        }
        keep_invalid_user_file_ = false;
    }

    const std::string text = format_config(snap->map);
    if (text.size() > static_cast<std::size_t>(MAX_FILE_BYTES))
        return SaveResult{
            false,
            QStringLiteral("the settings would take more than %1 MB").arg(MAX_FILE_BYTES >> 20)};
    const QString failure = file_io::write_atomically(
        user_config_path,
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    if (!failure.isEmpty())
        return SaveResult{false, failure};
    return SaveResult{};
}

const nlohmann::ordered_json* ConfigManager::_find(const Snapshot& snap, const std::string& key) {
    const auto it = snap.index.find(key);
    if (it == snap.index.end())
        return nullptr;
    return &snap.map.get_ref<const ConfigMap::object_t&>().begin()[it->second].second;
}

nlohmann::ordered_json ConfigManager::get(const std::string& key,
                                          const nlohmann::ordered_json& def) const {
    const std::shared_ptr<const Snapshot> snap = snapshot();
    const nlohmann::ordered_json* value = _find(*snap, key);
    return value ? *value : def;
}

SaveResult ConfigManager::set(const std::string& key, const nlohmann::ordered_json& value) {
    bool differs = true;
    {
        std::lock_guard writer(writer_mutex_);
        // The copy is made outside the swap lock, so readers never wait for it.
        auto next = std::make_shared<Snapshot>(*snapshot());
        ConfigMap::object_t& members = next->map.get_ref<ConfigMap::object_t&>();
        const auto [it, inserted] = next->index.emplace(key, members.size());
        if (inserted) {
            members.emplace_back(key, value);  // appended when new
        } else {
            nlohmann::ordered_json& stored = members.begin()[it->second].second;
            differs = stored != value;
            stored = value;  // in place when present
        }
        std::shared_ptr<const Snapshot> published = std::move(next);
        std::lock_guard lock(mutex_);
        config_.swap(published);
    }
    SaveResult saved = save_config();
    if (differs)
        emit changed(key);
    return saved;
}

QString ConfigManager::get(const settings::Choice& setting) const {
    const std::shared_ptr<const Snapshot> snap = snapshot();
    const nlohmann::ordered_json* value = _find(*snap, setting.key);
    return value ? setting.read(*value) : setting.fallback(*this);
}

ConfigMap ConfigManager::config() const { return snapshot()->map; }

void ConfigManager::replace_config(ConfigMap map) {
    const std::shared_ptr<const Snapshot> now = _make_snapshot(std::move(map));
    std::shared_ptr<const Snapshot> replaced;
    {
        std::lock_guard writer(writer_mutex_);
        std::lock_guard lock(mutex_);
        replaced = std::exchange(config_, now);
    }
    std::vector<std::string> differing;
    for (const auto& [key, value] : replaced->map.get_ref<const ConfigMap::object_t&>()) {
        const nlohmann::ordered_json* current = _find(*now, key);
        if (!current || *current != value)
            differing.push_back(key);
    }
    for (const auto& member : now->map.get_ref<const ConfigMap::object_t&>())
        if (!_find(*replaced, member.first))
            differing.push_back(member.first);
    for (const std::string& key : differing)
        emit changed(key);
}

std::shared_ptr<const ConfigManager::Snapshot> ConfigManager::_make_snapshot(ConfigMap map) {
    auto snap = std::make_shared<Snapshot>();
    snap->map = map.is_object() ? std::move(map) : ConfigMap::object();
    const ConfigMap::object_t& members = snap->map.get_ref<const ConfigMap::object_t&>();
    snap->index.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        snap->index.emplace(members.begin()[i].first,
                            i);  // keys are unique in an ordered_json object
    return snap;
}

std::shared_ptr<const ConfigManager::Snapshot> ConfigManager::snapshot() const {
    std::lock_guard lock(mutex_);
    return config_;
}
