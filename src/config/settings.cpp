#include "config/settings.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "config/config.h"

namespace settings {

namespace {

std::vector<const Entry*>& entries() {
    static std::vector<const Entry*> all;
    return all;
}

QStringList texts(std::initializer_list<const char*> values) {
    QStringList list;
    for (const char* value : values)
        list.append(QString::fromUtf8(value));
    return list;
}

// The excluded applications: the texts, without the blanks around them, empty ones skipped.
std::vector<std::string> application_names(const Json& stored) {
    std::vector<std::string> names;
    for (const std::string& text : Codec<std::vector<std::string>>::read(stored)) {
        const QString name = QString::fromStdString(text).trimmed();
        if (!name.isEmpty())
            names.push_back(name.toStdString());
    }
    return names;
}

QString help_size_for_ui_mode(const ConfigManager& config) {
    return default_help_size(config.get(UI_MODE));
}

}  // namespace

Entry::Entry(std::string key_, std::optional<Json> shipped_)
    : key(std::move(key_)), shipped(std::move(shipped_)) {
    entries().push_back(this);
}

const std::vector<const Entry*>& table() { return entries(); }

bool Codec<bool>::read(const Json& stored) { return is_truthy(stored); }

QString Codec<QString>::read(const Json& stored) {
    if (stored.is_string())
        return QString::fromStdString(stored.get_ref<const std::string&>());
    return QString::fromStdString(stored.dump());
}

std::vector<std::string> Codec<std::vector<std::string>>::read(const Json& stored) {
    std::vector<std::string> list;
    if (!stored.is_array())
        return list;
    for (const Json& member : stored)
        if (member.is_string())
            list.push_back(member.get<std::string>());
    return list;
}

Json Codec<std::vector<std::string>>::write(const std::vector<std::string>& value) {
    Json list = Json::array();
    for (const std::string& text : value)
        list.push_back(text);
    return list;
}

TextPairs Codec<TextPairs>::read(const Json& stored) {
    TextPairs pairs;
    if (!stored.is_object())
        return pairs;
    pairs.reserve(stored.size());
    for (const auto& member : stored.get_ref<const Json::object_t&>())
        if (member.second.is_string())
            pairs.emplace_back(member.first, member.second.get_ref<const std::string&>());
    return pairs;
}

Json Codec<TextPairs>::write(const TextPairs& value) {
    // Built as the object's member list: ordered_json's operator[] would look every name up
    // linearly. A name given twice keeps its first place and takes its last value, as the
    // reader does.
    Json object = Json::object();
    Json::object_t& members = object.get_ref<Json::object_t&>();
    members.reserve(value.size());
    std::unordered_map<std::string_view, std::size_t> position;
    for (const auto& [name, text] : value) {
        const auto [it, inserted] = position.emplace(name, members.size());
        if (inserted)
            members.emplace_back(name, text);
        else
            members.begin()[it->second].second = text;
    }
    return object;
}

Choice::Choice(std::string key_, std::initializer_list<const char*> values_, QString fallback_,
               QString other_)
    : Entry(std::move(key_), fallback_.toStdString()),
      values(texts(values_)),
      other(std::move(other_)),
      fixed_(std::move(fallback_)) {}

Choice::Choice(std::string key_, std::initializer_list<const char*> values_, Derived fallback_,
               QString other_)
    : Entry(std::move(key_), std::nullopt),
      values(texts(values_)),
      other(std::move(other_)),
      derived_(fallback_) {}

QString Choice::fallback(const ConfigManager& config) const {
    return derived_ ? derived_(config) : fixed_;
}

QString Choice::read(const Json& stored) const {
    if (stored.is_string()) {
        QString text = QString::fromStdString(stored.get_ref<const std::string&>());
        if (values.contains(text))
            return text;
    }
    return other;
}

// ---------------------------------------------------------------------------------------------
// The table. default_config.json holds the same defaults (every key but the derived ones).

const Setting<bool> ENABLED{"enabled", true};
const Setting<QString> LANGUAGE{"language", QStringLiteral("Espagnol")};
const Choice LAYOUT{
    "layout", {"AZERTY", "QWERTY"}, QStringLiteral("AZERTY"), QStringLiteral("QWERTY")};
const Choice THEME{"theme", {"light", "dark"}, QStringLiteral("light"), QStringLiteral("light")};
const Choice UI_MODE{"ui_mode",
                     {"simple", "standard", "advanced"},
                     QStringLiteral("standard"),
                     QStringLiteral("standard")};
// Absent: "small" for the simple layout, "large" for the advanced one, else "medium".
const Choice HELP_SIZE{
    "help_size", {"small", "medium", "large"}, &help_size_for_ui_mode, QStringLiteral("medium")};
const Setting<bool> NOTIFICATIONS{"notifications", true};
const Setting<bool> DISCRETE_NOTIFICATIONS{"discrete_notifications", true};
const Setting<bool> STATISTICS{"statistics", true};
const Setting<bool> STARTUP{"startup", false};
const Setting<bool> MINIMIZE_TO_TRAY{"minimize_to_tray", true};
const Setting<bool> FIRST_RUN_DONE{"first_run_done", false};
const Setting<bool> UNDO_WITH_BACKSPACE{"undo_with_backspace", true};
// Where an observing hook does harm: the keys go on to another machine, or a password gets an
// accent. Windows names are the file names of the programs' processes; Linux names the class
// (WM_CLASS) of their windows.
const std::vector<std::string>& shipped_excluded_apps() {
    static const std::vector<std::string> names = {
        "mstsc.exe",         // Remote Desktop Connection, part of Windows (System32)
        "vmconnect.exe",     // Hyper-V's Virtual Machine Connection, part of Windows
        "VirtualBoxVM.exe",  // the window of a running VirtualBox machine (VirtualBox 6 on)
        "vmware.exe",        // VMware Workstation
        "vmplayer.exe",      // VMware Workstation Player
        "KeePass.exe",       // KeePass 2, password manager
        "KeePassXC.exe",     // KeePassXC, password manager
        "xfreerdp",          // FreeRDP's X11 client (the class hint its windows carry)
        // KeePassXC on Linux: StartupWMClass "keepassxc" of its desktop entry in Debian 12
        "KeePassXC",
        "org.remmina.Remmina",  // Remmina (StartupWMClass of its desktop entry in Debian 12)
        "TigerVNC Viewer",      // TigerVNC's viewer (WM_CLASS of its windows, Debian 12)
        "Remote-viewer",        // virt-viewer's remote-viewer, SPICE and VNC consoles of VMs
        "VirtualBox Machine",   // the window of a running VirtualBox machine on Linux
    };
    return names;
}

std::vector<std::string> for_this_system(const std::vector<std::string>& names) {
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (QString::fromStdString(name).trimmed().endsWith(QLatin1String(".exe"),
                                                            Qt::CaseInsensitive) == windows)
            out.push_back(name);
    return out;
}

namespace {

// The excluded applications as stored: this system's names while it is the shipped list,
// else its texts, without the blanks around them, empty ones skipped.
std::vector<std::string> excluded_application_names(const Json& stored) {
    static const Json shipped = Codec<std::vector<std::string>>::write(shipped_excluded_apps());
    if (stored == shipped)
        return for_this_system(shipped_excluded_apps());
    return application_names(stored);
}

}  // namespace

const Setting<std::vector<std::string>> EXCLUDED_APPS{
    "excluded_apps", Codec<std::vector<std::string>>::write(shipped_excluded_apps()),
    for_this_system(shipped_excluded_apps()), &excluded_application_names};
const Setting<TextPairs> CUSTOM_SHORTCUTS{"custom_shortcuts", {}};
const Setting<std::vector<std::string>> DISABLED_SHORTCUTS{"disabled_shortcuts", {}};
const Setting<std::vector<std::string>> EXTRA_LANGUAGES{"extra_languages", {}};

}  // namespace settings
