#pragma once
// What a typed text becomes when each shortcut is replaced the moment it is completed: the
// last five characters since the last space are matched against the table, in its order.
// Shared by the typing tests and benchmarks (the text they compare the field with).
#include <QString>

#include <string>
#include <utility>
#include <vector>

using ShortcutTable = std::vector<std::pair<std::u32string, std::u32string>>;

QString replaced_text(const QString& typed, const ShortcutTable& table);
