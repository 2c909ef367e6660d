#include "replaced_text.h"

QString replaced_text(const QString& typed, const ShortcutTable& table) {
    std::u32string out, buffer;
    for (char32_t c : typed.toStdU32String()) {
        out.push_back(c);
        if (c == U' ') {
            buffer.clear();
            continue;
        }
        buffer.push_back(c);
        if (buffer.size() > 5)
            buffer.erase(0, buffer.size() - 5);
        for (const auto& [shortcut, replacement] : table) {
            if (buffer.size() >= shortcut.size() &&
                buffer.compare(buffer.size() - shortcut.size(), shortcut.size(), shortcut) == 0) {
                out.erase(out.size() - shortcut.size());
                out += replacement;
                buffer.clear();
                break;
            }
        }
    }
    return QString::fromStdU32String(out);
}
