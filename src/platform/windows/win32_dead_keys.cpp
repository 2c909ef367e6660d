#include "win32_dead_keys.h"

#include "win32_text.h"

#include <array>
#include <cwchar>
#include <utility>

namespace platform::win32 {
namespace {

// The spacing characters of dead keys and the combining marks they stand for. Where several
// characters stand for one mark, the first is the one the German and French layouts type.
struct DeadCharacter {
    wchar_t dead;
    wchar_t mark;
};
constexpr std::array<DeadCharacter, 18> DEAD_CHARACTERS = {{
    {L'`', 0x0300},
    {0x00B4, 0x0301},
    {L'\'', 0x0301},
    {L'^', 0x0302},
    {0x02C6, 0x0302},
    {L'~', 0x0303},
    {0x02DC, 0x0303},
    {0x00AF, 0x0304},
    {0x02D8, 0x0306},
    {0x02D9, 0x0307},
    {0x00A8, 0x0308},
    {L'"', 0x0308},
    {0x02DA, 0x030A},
    {0x00B0, 0x030A},
    {0x02DD, 0x030B},
    {0x02C7, 0x030C},
    {0x00B8, 0x0327},
    {0x02DB, 0x0328},
}};

// The layout file's tables, as far as they are read here (kbd.h: KBDTABLES, DEADKEY).
struct LayoutDeadKey {
    DWORD both;  // the base character in the low word, the dead key's in the high word
    WCHAR composed;
    USHORT flags;
};
struct LayoutTables {
    const void* char_modifiers;
    const void* vk_to_wchar;
    const LayoutDeadKey* dead_keys;
};
constexpr USHORT DKF_DEAD = 0x0001;

constexpr wchar_t KEYBOARD_LAYOUTS[] = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts";

std::wstring _registry_text(HKEY root, const std::wstring& key, const wchar_t* value) {
    wchar_t text[MAX_PATH] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return {};
    return text;
}

KeyEvent _character(wchar_t c) { return {KeyEvent::Kind::character, to_utf8(std::wstring(1, c))}; }

KeyEvent _composed(wchar_t composed, wchar_t dead, wchar_t base) {
    return {KeyEvent::Kind::character, to_utf8(std::wstring(1, composed)),
            to_utf8(std::wstring{dead, base})};
}

// `c` as a base letter and one combining mark (Unicode's canonical decomposition).
std::optional<std::pair<wchar_t, wchar_t>> _decomposed(wchar_t c) {
    wchar_t parts[4] = {};
    const int length = FoldStringW(MAP_COMPOSITE, &c, 1, parts, 4);
    if (length != 2)
        return std::nullopt;
    return std::pair{parts[0], parts[1]};
}

}  // namespace

wchar_t combining_mark(wchar_t dead) {
    for (const DeadCharacter& entry : DEAD_CHARACTERS)
        if (entry.dead == dead)
            return entry.mark;
    return 0;
}

std::optional<DeadKeyTable> read_dead_key_table(const std::wstring& path) {
    // A bare file name is a layout of the system's own.
    const bool bare = path.find_first_of(L"\\/") == std::wstring::npos;
    const HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, bare ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
    if (!module)
        return std::nullopt;
    using Descriptor = const LayoutTables*(WINAPI*)();
    const auto descriptor = reinterpret_cast<Descriptor>(
        reinterpret_cast<void*>(GetProcAddress(module, "KbdLayerDescriptor")));
    std::optional<DeadKeyTable> table;
    if (const LayoutTables* tables = descriptor ? descriptor() : nullptr) {
        table.emplace();
        for (const LayoutDeadKey* entry = tables->dead_keys; entry && entry->both != 0; ++entry)
            table->push_back({static_cast<wchar_t>(HIWORD(entry->both)),
                              static_cast<wchar_t>(LOWORD(entry->both)), entry->composed,
                              (entry->flags & DKF_DEAD) != 0});
    }
    FreeLibrary(module);
    return table;
}

std::wstring layout_file_of(HKL layout) {
    const auto handle = reinterpret_cast<std::uintptr_t>(layout);
    const WORD device = HIWORD(handle);
    std::wstring name;
    if ((device & 0xF000) == 0xE000)
        return {};  // an input method
    if ((device & 0xF000) == 0xF000) {
        // A layout id: the layout whose "Layout Id" it is.
        HKEY layouts = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KEYBOARD_LAYOUTS, 0, KEY_READ, &layouts) !=
            ERROR_SUCCESS)
            return {};
        wchar_t id[8] = {};
        swprintf(id, 8, L"%04x", device & 0x0FFF);
        wchar_t key[16];
        for (DWORD i = 0;; ++i) {
            DWORD length = 16;
            if (RegEnumKeyExW(layouts, i, key, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            if (_wcsicmp(_registry_text(layouts, key, L"Layout Id").c_str(), id) == 0) {
                name = key;
                break;
            }
        }
        RegCloseKey(layouts);
        if (name.empty())
            return {};
    } else {
        wchar_t klid[16] = {};
        swprintf(klid, 16, L"%08X", device);
        name = klid;
    }
    return _registry_text(HKEY_LOCAL_MACHINE, std::wstring(KEYBOARD_LAYOUTS) + L"\\" + name,
                          L"Layout File");
}

std::optional<DeadKeyEntry> DeadKeyComposer::compose(HKL layout, wchar_t dead, wchar_t base) {
    auto found = tables_.find(layout);
    if (found == tables_.end()) {
        const std::wstring file = layout_file_of(layout);
        found =
            tables_.emplace(layout, file.empty() ? std::nullopt : read_dead_key_table(file)).first;
    }
    if (found->second) {
        for (const DeadKeyEntry& entry : *found->second)
            if (entry.dead == dead && entry.base == base)
                return entry;
        return std::nullopt;
    }
    // No table: Unicode's composition of the letter and the dead key's mark.
    const wchar_t mark = combining_mark(dead);
    if (!mark || base == L' ')
        return std::nullopt;
    const wchar_t decomposed[2] = {base, mark};
    wchar_t composed[4] = {};
    if (FoldStringW(MAP_PRECOMPOSED, decomposed, 2, composed, 4) != 1)
        return std::nullopt;
    return DeadKeyEntry{dead, base, composed[0], false};
}

std::vector<KeyEvent> DeadKeyComposer::after_dead_key(HKL layout, wchar_t dead,
                                                      const std::wstring& text, wchar_t& chained) {
    chained = 0;
    // The system composed nothing of them (its own dead-key state said so).
    if (text.size() == 2 && text[0] == dead)
        return {_character(dead), _character(text[1])};
    if (text.size() != 1 || IS_HIGH_SURROGATE(text[0]) || IS_LOW_SURROGATE(text[0]))
        return {_character(dead), {KeyEvent::Kind::character, to_utf8(text)}};
    const wchar_t c = text[0];
    // The system composed them already.
    if (const auto parts = _decomposed(c); parts && parts->second == combining_mark(dead))
        return {_composed(c, dead, parts->first)};
    if (const auto entry = compose(layout, dead, c)) {
        if (entry->chained) {
            chained = entry->composed;
            return {};
        }
        // Only a letter is a part of its own; a dead key's character alone (after Space, or
        // after the same dead key) is one character as it is.
        if (IsCharAlphaW(c))
            return {_composed(entry->composed, dead, c)};
        return {_character(entry->composed)};
    }
    if (c == L' ')
        return {_character(dead)};  // what layouts give for a dead key and Space
    return {_character(dead), _character(c)};
}

KeyEvent input_method_character(const std::wstring& text) {
    if (text.size() == 1)
        if (const auto parts = _decomposed(text[0]); parts && IsCharAlphaW(parts->first))
            for (const DeadCharacter& entry : DEAD_CHARACTERS)
                if (entry.mark == parts->second)
                    return _composed(text[0], entry.dead, parts->first);
    return {KeyEvent::Kind::character, to_utf8(text)};
}

}  // namespace platform::win32
