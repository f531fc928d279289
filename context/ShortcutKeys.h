#pragma once

#include <QString>
#include <Qt>
#include <optional>

// A key as the window systems name it: its X keysym, and its keysym name as xkbcommon spells it
// (the form the desktop portal's shortcut triggers use).
struct KeySymbol {
    quint32 keysym = 0;
    QString name;
};

// The key a global shortcut may end in: letters, digits, punctuation, the function keys and the
// editing and movement keys. Nothing for modifier keys alone and for keys without a fixed place on
// common keyboards (media keys, keypad keys, dead keys).
std::optional<KeySymbol> keySymbolFor(Qt::Key key);
