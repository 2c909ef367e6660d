#pragma once
// Swaps, for the length of a test, a function this program imports from a system DLL: the
// import-table slot through which the program calls it gets the test's stand-in, and the real
// function back afterwards. The backend is linked into the test program, so its calls go
// through the same slots; nothing in it knows.
#include <windows.h>

#include <string_view>

template <class Function>
class ImportSwap {
public:
    // `real`, when given, receives the real function before the stand-in is in place (a
    // stand-in that calls on to it may run at once, on another thread).
    ImportSwap(const char* dll, const char* function, Function replacement,
               Function* real = nullptr)
        : slot_(_slot(dll, function)) {
        if (slot_) {
            real_ = *slot_;
            if (real)
                *real = real_;
            _store(replacement);
        }
    }
    ~ImportSwap() {
        if (slot_)
            _store(real_);
    }
    ImportSwap(const ImportSwap&) = delete;
    ImportSwap& operator=(const ImportSwap&) = delete;

    bool active() const { return slot_ != nullptr; }
    Function real() const { return real_; }

private:
    // The import-table slot through which this program calls `function` of `dll`.
    static Function* _slot(const char* dll, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry =
                 reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
                continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* by_name =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::string_view(reinterpret_cast<const char*>(by_name->Name)) == function)
                    return reinterpret_cast<Function*>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

    void _store(Function function) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        *slot_ = function;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    }

    Function* slot_;
    Function real_ = nullptr;
};
