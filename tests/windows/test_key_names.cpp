// The key naming of the Windows backend fed the key events of the German (QWERTZ) and French
// (AZERTY) layouts: every shortcut of the German and French tables typed with the keys a person
// presses there, dead keys included.
//
// Wine names keys through the X server's keymap whatever layout a program loads (its
// LoadKeyboardLayout gives the US layout back), has no layout files, and composes dead keys in
// the X input method before Windows programs see them. So this program's import of
// ToUnicodeEx answers as Windows does on those layouts (a dead key: -1 and its character, the
// system's dead-key state left alone), and their dead-key tables come from layout files of the
// test's own (fake_layout.cpp), read as the backend reads the system's. Wine's own way (the
// composed character typed whole as VK_NONAME) is fed as well.
#include "win32_dead_keys.h"
#include "win32_key_names.h"
#include "win32_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import_swap.h"

using namespace platform::win32;

namespace {

// A key of a layout: what it types with Shift or AltGr held or not, and whether that is a
// dead key.
struct Output {
    wchar_t character = 0;
    bool dead = false;
};
struct KeyState {
    DWORD vk;
    bool shift;
    bool altgr;
    bool operator<(const KeyState& o) const {
        return std::tie(vk, shift, altgr) < std::tie(o.vk, o.shift, o.altgr);
    }
};
using LayoutKeys = std::map<KeyState, Output>;

// The keys of the shortcuts' characters as the German and French layouts have them (letters
// are typed by their own virtual-key codes on both).
const LayoutKeys GERMAN = {
    {{VK_OEM_5, false, false}, {L'^', true}},  // left of 1
    {{'2', true, false}, {L'"'}},
    {{VK_OEM_COMMA, false, false}, {L','}},
    {{VK_OEM_2, true, false}, {L'\''}},  // Shift+#
    {{VK_OEM_102, false, false}, {L'<'}},
    {{VK_OEM_102, true, false}, {L'>'}},
    {{VK_OEM_6, false, false}, {0x00B4, true}},  // right of ß
};
const LayoutKeys FRENCH = {
    {{'4', false, false}, {L'\''}},
    {{'3', false, false}, {L'"'}},
    {{'2', false, true}, {L'~', true}},        // AltGr+é
    {{'7', false, true}, {L'`', true}},        // AltGr+è
    {{VK_OEM_6, false, false}, {L'^', true}},  // right of P
    {{VK_OEM_6, true, false}, {0x00A8, true}},
    {{VK_OEM_COMMA, false, false}, {L','}},
    {{VK_OEM_102, false, false}, {L'<'}},
    {{VK_OEM_102, true, false}, {L'>'}},
};

// The layout ToUnicodeEx answers for, and what wine's input method typed (VK_NONAME).
const LayoutKeys* t_layout = nullptr;
std::wstring t_input_method;
bool t_wine_dead_keys = false;  // wine's ToUnicodeEx: a dead key gives nothing at all

int WINAPI layout_to_unicode(UINT vk, UINT, const BYTE* state, LPWSTR buffer, int size, UINT, HKL) {
    if (size < 2)
        return 0;
    if (vk == VK_NONAME) {
        const int count = static_cast<int>(t_input_method.size());
        t_input_method.copy(buffer, t_input_method.size());
        return count;
    }
    const bool shift = state[VK_SHIFT] & 0x80;
    const bool altgr = (state[VK_CONTROL] & 0x80) && (state[VK_MENU] & 0x80);
    if (vk >= 'A' && vk <= 'Z' && !altgr) {
        buffer[0] = static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
        return 1;
    }
    const auto found = t_layout->find({vk, shift, altgr});
    if (found == t_layout->end())
        return 0;
    buffer[0] = found->second.character;
    if (found->second.dead)
        return t_wine_dead_keys ? 0 : -1;
    return 1;
}

using Seen = std::pair<std::string, std::string>;  // (what the shortcuts see, what is shown)

using ToUnicodeExFunction = int(WINAPI*)(UINT, UINT, const BYTE*, LPWSTR, int, UINT, HKL);

std::wstring exe_folder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The replacements of a language file, in order: one `"shortcut": "replacement"` a line.
std::vector<std::pair<std::string, std::string>> shortcuts_of(const std::string& file) {
    std::ifstream in(std::string(ORVALUME_SOURCE_DIR) + "/src/languages/" + file);
    std::stringstream text;
    text << in.rdbuf();
    static const std::regex entry(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*:\s*"((?:[^"\\]|\\.)*)")re");
    const auto unescape = [](std::string s) {
        return std::regex_replace(s, std::regex(R"(\\(.))"), "$1");
    };
    std::vector<std::pair<std::string, std::string>> shortcuts;
    std::string line;
    bool inside = false;
    while (std::getline(text, line)) {
        std::smatch m;
        if (line.find("\"replacements\"") != std::string::npos)
            inside = true;
        else if (inside && std::regex_search(line, m, entry))
            shortcuts.emplace_back(unescape(m[1]), unescape(m[2]));
    }
    return shortcuts;
}

class KeyNames : public ::testing::Test {
protected:
    void use(const LayoutKeys& keys, const wchar_t* layout_file, HKL handle) {
        t_layout = &keys;
        layout_ = handle;
        const auto table = read_dead_key_table(exe_folder() + layout_file);
        ASSERT_TRUE(table) << to_utf8(layout_file);
        namer_.dead_keys().set_table(layout_, *table);
    }

    // Presses `key` ("altgr+2", "shift+a", "oem6", "space") and returns what it is named.
    std::vector<platform::KeyEvent> press(const std::string& key) {
        std::vector<DWORD> modifiers;
        std::string rest = key;
        for (std::size_t plus; (plus = rest.find('+')) != std::string::npos;) {
            const std::string modifier = rest.substr(0, plus);
            rest = rest.substr(plus + 1);
            if (modifier == "shift")
                modifiers.push_back(VK_LSHIFT);
            else if (modifier == "altgr")  // as Windows reports AltGr
                modifiers.insert(modifiers.end(), {VK_LCONTROL, VK_RMENU});
        }
        static const std::map<std::string, DWORD> named = {
            {"oem2", VK_OEM_2},     {"oem5", VK_OEM_5},      {"oem6", VK_OEM_6},
            {"oem102", VK_OEM_102}, {"comma", VK_OEM_COMMA}, {"space", VK_SPACE},
            {"noname", VK_NONAME},
        };
        const auto found = named.find(rest);
        const DWORD vk =
            found != named.end()
                ? found->second
                : static_cast<DWORD>(std::toupper(static_cast<unsigned char>(rest[0])));
        std::vector<platform::KeyEvent> events;
        auto send = [&](DWORD code, bool up) {
            for (auto& e : namer_.events_of({up ? WPARAM(WM_KEYUP) : WPARAM(WM_KEYDOWN), code, 0,
                                             up ? DWORD(LLKHF_UP) : 0, layout_}))
                if (e.kind == platform::KeyEvent::Kind::character)
                    events.push_back(std::move(e));
        };
        for (const DWORD m : modifiers)
            send(m, false);
        send(vk, false);
        send(vk, true);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            send(*m, true);
        return events;
    }

    // What the shortcuts see of the characters and what the application shows.
    static Seen seen_and_shown(const std::vector<platform::KeyEvent>& events) {
        std::string seen, shown;
        for (const auto& e : events) {
            seen += e.composed_from.empty() ? e.name : e.composed_from;
            shown += e.name;
        }
        return {seen, shown};
    }

    std::vector<platform::KeyEvent> type(const std::vector<std::string>& keys) {
        std::vector<platform::KeyEvent> all;
        for (const auto& key : keys)
            for (auto& e : press(key))
                all.push_back(std::move(e));
        return all;
    }

    ImportSwap<ToUnicodeExFunction> to_unicode_{"user32.dll", "ToUnicodeEx", &layout_to_unicode};
    KeyNamer namer_;
    HKL layout_ = nullptr;
};

// The keys a person presses for a shortcut's characters.
std::vector<std::string> keys_for(const std::string& shortcut,
                                  const std::map<char, std::string>& symbols) {
    std::vector<std::string> keys;
    for (const char c : shortcut) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            keys.push_back(std::isupper(static_cast<unsigned char>(c))
                               ? "shift+" + std::string(1, static_cast<char>(std::tolower(c)))
                               : std::string(1, c));
        else
            keys.push_back(symbols.at(c));
    }
    return keys;
}

std::string join(const std::vector<std::string>& keys) {
    std::string text;
    for (const auto& k : keys)
        text += (text.empty() ? "" : " ") + k;
    return text;
}

TEST_F(KeyNames, EveryGermanShortcutOnTheGermanLayout) {
    ASSERT_TRUE(to_unicode_.active());
    use(GERMAN, L"test_layout_de.dll", reinterpret_cast<HKL>(0x04070407));
    const std::map<char, std::string> symbols = {{'"', "shift+2"}, {'^', "oem5"},
                                                 {',', "comma"},   {'\'', "shift+oem2"},
                                                 {'<', "oem102"},  {'>', "shift+oem102"}};
    // What the German layout shows for them: "^" composes no "s" there.
    const std::map<std::string, std::string> shown = {{"^s", "^s"}, {"^S", "^S"}};
    const auto shortcuts = shortcuts_of("german.json");
    ASSERT_EQ(shortcuts.size(), 12u);
    for (const auto& [shortcut, replacement] : shortcuts) {
        const auto keys = keys_for(shortcut, symbols);
        const auto [seen, text] = seen_and_shown(type(keys));
        EXPECT_EQ(seen, shortcut) << join(keys);
        EXPECT_EQ(text, shown.count(shortcut) ? shown.at(shortcut) : shortcut) << join(keys);
    }
}

TEST_F(KeyNames, EveryFrenchShortcutOnTheFrenchLayout) {
    ASSERT_TRUE(to_unicode_.active());
    use(FRENCH, L"test_layout_fr.dll", reinterpret_cast<HKL>(0x040C040C));
    const std::map<char, std::string> symbols = {
        {'\'', "4"},   {'"', "3"},     {'~', "altgr+2"}, {'`', "altgr+7"},
        {'^', "oem6"}, {',', "comma"}, {'<', "oem102"},  {'>', "shift+oem102"}};
    // What the French layout shows where a dead key and a letter make one character.
    const std::map<std::string, std::string> shown = {
        {"`a", "à"}, {"`e", "è"},   {"`u", "ù"},   {"`A", "À"},   {"`E", "È"},
        {"`U", "Ù"}, {"^a", "â"},   {"^e", "ê"},   {"^i", "î"},   {"^o", "ô"},
        {"^u", "û"}, {"^A", "Â"},   {"^E", "Ê"},   {"^I", "Î"},   {"^O", "Ô"},
        {"^U", "Û"}, {"~oe", "õe"}, {"~OE", "ÕE"}, {"~ae", "ãe"}, {"~AE", "ÃE"}};
    const auto shortcuts = shortcuts_of("french.json");
    ASSERT_EQ(shortcuts.size(), 34u);
    for (const auto& [shortcut, replacement] : shortcuts) {
        const auto keys = keys_for(shortcut, symbols);
        const auto [seen, text] = seen_and_shown(type(keys));
        EXPECT_EQ(seen, shortcut) << join(keys);
        EXPECT_EQ(text, shown.count(shortcut) ? shown.at(shortcut) : shortcut) << join(keys);
    }
}

TEST_F(KeyNames, ADeadKeyThenSpaceOrAKeyItDoesNotComposeWith) {
    ASSERT_TRUE(to_unicode_.active());
    use(GERMAN, L"test_layout_de.dll", reinterpret_cast<HKL>(0x04070407));
    // Space: the dead key's character alone, one character of the text.
    EXPECT_EQ(seen_and_shown(type({"oem5", "space", "s"})), Seen("^s", "^s"));
    // Another dead key: both characters, as the layout composes nothing of them.
    EXPECT_EQ(seen_and_shown(type({"oem5", "oem6", "e"})), Seen("^´e", "^´e"));
    // A letter with no composition: the dead key's character, then the letter.
    EXPECT_EQ(seen_and_shown(type({"oem6", "x"})), Seen("´x", "´x"));
    // Keys that type no character end the dead key: nothing is left pending after them.
    type({"oem5"});
    EXPECT_TRUE(namer_.events_of({WM_KEYDOWN, VK_LEFT, 0, 0, layout_}).size() == 1);
    EXPECT_EQ(seen_and_shown(type({"a"})), Seen("a", "a"));
}

TEST_F(KeyNames, WithoutALayoutFileUnicodesCompositionStandsIn) {
    ASSERT_TRUE(to_unicode_.active());
    t_layout = &GERMAN;
    layout_ = reinterpret_cast<HKL>(0x04070407);
    namer_.dead_keys().set_table(layout_, std::nullopt);  // as under wine: no table
    // As wine composes them: "^" and "s" make "ŝ".
    EXPECT_EQ(seen_and_shown(type({"oem5", "s"})), Seen("^s", "ŝ"));
}

TEST_F(KeyNames, AsWineTypesThemTheComposedCharacterComesWhole) {
    ASSERT_TRUE(to_unicode_.active());
    use(GERMAN, L"test_layout_de.dll", reinterpret_cast<HKL>(0x04070407));
    t_wine_dead_keys = true;
    struct Row {
        const wchar_t* typed;
        const char* seen;
        const char* shown;
    };
    for (const Row& row : {Row{L"ŝ", "^s", "ŝ"}, Row{L"õ", "~o", "õ"}, Row{L"à", "`a", "à"},
                           Row{L"^", "^", "^"}, Row{L"ß", "ß", "ß"}, Row{L"ĳ", "ĳ", "ĳ"}}) {
        t_input_method = row.typed;
        EXPECT_EQ(seen_and_shown(type({"oem5", "noname"})), Seen(row.seen, row.shown)) << row.seen;
    }
    t_wine_dead_keys = false;
}

TEST(DeadKeyTable, ALayoutFileIsReadAsTheSystemReadsIt) {
    const auto table = read_dead_key_table(exe_folder() + L"test_layout_fr.dll");
    ASSERT_TRUE(table);
    const DeadKeyEntry o_tilde{L'~', L'o', 0x00F5, false};
    EXPECT_NE(std::find(table->begin(), table->end(), o_tilde), table->end());
    EXPECT_EQ(table->size(), 2 * 11 + 12u);
    EXPECT_FALSE(read_dead_key_table(exe_folder() + L"no_such_layout.dll"));
    // A library without a layout's export is no layout file.
    EXPECT_FALSE(read_dead_key_table(L"kernel32.dll"));
}

}  // namespace
