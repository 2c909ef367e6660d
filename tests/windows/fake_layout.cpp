// A keyboard layout file built as the system's are (kbd.h: KbdLayerDescriptor returning the
// layout's tables), holding only what the backend reads of it: the dead-key table of the
// German layout, or of the French one with ORVALUME_FRENCH_LAYOUT. Wine has no layout files;
// the key-naming tests read these instead.
#include <windows.h>

namespace {

struct DeadKey {
    DWORD both;  // MAKELONG(base, dead)
    WCHAR composed;
    USHORT flags;
};

// KBDTABLES up to its dead-key table; what follows it is never read.
struct Tables {
    const void* char_modifiers;
    const void* vk_to_wchar;
    const DeadKey* dead_keys;
    const void* rest[12];
};

constexpr DeadKey dead(wchar_t base, wchar_t accent, wchar_t composed) {
    return {static_cast<DWORD>(MAKELONG(base, accent)), composed, 0};
}

#define CIRCUMFLEX                                                                    \
    dead(L'a', L'^', 0x00E2), dead(L'e', L'^', 0x00EA), dead(L'i', L'^', 0x00EE),     \
        dead(L'o', L'^', 0x00F4), dead(L'u', L'^', 0x00FB), dead(L'A', L'^', 0x00C2), \
        dead(L'E', L'^', 0x00CA), dead(L'I', L'^', 0x00CE), dead(L'O', L'^', 0x00D4), \
        dead(L'U', L'^', 0x00DB), dead(L' ', L'^', L'^')
#define GRAVE                                                                         \
    dead(L'a', L'`', 0x00E0), dead(L'e', L'`', 0x00E8), dead(L'i', L'`', 0x00EC),     \
        dead(L'o', L'`', 0x00F2), dead(L'u', L'`', 0x00F9), dead(L'A', L'`', 0x00C0), \
        dead(L'E', L'`', 0x00C8), dead(L'I', L'`', 0x00CC), dead(L'O', L'`', 0x00D2), \
        dead(L'U', L'`', 0x00D9), dead(L' ', L'`', L'`')

const DeadKey DEAD_KEYS[] = {
    CIRCUMFLEX,
    GRAVE,
#ifdef ORVALUME_FRENCH_LAYOUT
    // AltGr+é, and Shift with the circumflex key.
    dead(L'a', L'~', 0x00E3),
    dead(L'o', L'~', 0x00F5),
    dead(L'n', L'~', 0x00F1),
    dead(L'A', L'~', 0x00C3),
    dead(L'O', L'~', 0x00D5),
    dead(L'N', L'~', 0x00D1),
    dead(L' ', L'~', L'~'),
    dead(L'e', 0x00A8, 0x00EB),
    dead(L'i', 0x00A8, 0x00EF),
    dead(L'u', 0x00A8, 0x00FC),
    dead(L'y', 0x00A8, 0x00FF),
    dead(L' ', 0x00A8, 0x00A8),
#else
    // The acute key right of ß.
    dead(L'a', 0x00B4, 0x00E1),
    dead(L'e', 0x00B4, 0x00E9),
    dead(L'o', 0x00B4, 0x00F3),
    dead(L' ', 0x00B4, 0x00B4),
#endif
    {0, 0, 0},
};

const Tables TABLES = {nullptr, nullptr, DEAD_KEYS, {}};

}  // namespace

extern "C" __declspec(dllexport) const Tables* KbdLayerDescriptor() { return &TABLES; }
