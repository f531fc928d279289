/*
 * Maps a Qt key to the X keysym and xkbcommon name that a global shortcut trigger needs.
 * keySymbolFor tries its cases in order: letters, digits and function keys are computed, and
 * punctuation and the editing and movement keys come from two tables built once on first use. Any
 * other key yields nothing. ShortcutSettings::whyUnusable turns that into a refusal.
 */
#include "context/ShortcutKeys.h"

#include <QHash>

namespace {

// Qt gives printable ASCII keys their character's code (letters in upper case); so do X keysyms
// (letters in lower case). Their names, for the characters that are not letters or digits:
const QHash<int, QString>& punctuationNames() {
    // Keyed by character code, which is also the Qt key value for these keys. keySymbolFor can
    // therefore look up a Qt::Key directly and reuse it as the keysym.
    static const QHash<int, QString> names{
        {'!', QStringLiteral("exclam")},       {'"', QStringLiteral("quotedbl")},
        {'#', QStringLiteral("numbersign")},   {'$', QStringLiteral("dollar")},
        {'%', QStringLiteral("percent")},      {'&', QStringLiteral("ampersand")},
        {'\'', QStringLiteral("apostrophe")},  {'(', QStringLiteral("parenleft")},
        {')', QStringLiteral("parenright")},   {'*', QStringLiteral("asterisk")},
        {'+', QStringLiteral("plus")},         {',', QStringLiteral("comma")},
        {'-', QStringLiteral("minus")},        {'.', QStringLiteral("period")},
        {'/', QStringLiteral("slash")},        {':', QStringLiteral("colon")},
        {';', QStringLiteral("semicolon")},    {'<', QStringLiteral("less")},
        {'=', QStringLiteral("equal")},        {'>', QStringLiteral("greater")},
        {'?', QStringLiteral("question")},     {'@', QStringLiteral("at")},
        {'[', QStringLiteral("bracketleft")},  {'\\', QStringLiteral("backslash")},
        {']', QStringLiteral("bracketright")}, {'^', QStringLiteral("asciicircum")},
        {'_', QStringLiteral("underscore")},   {'`', QStringLiteral("grave")},
        {'{', QStringLiteral("braceleft")},    {'|', QStringLiteral("bar")},
        {'}', QStringLiteral("braceright")},   {'~', QStringLiteral("asciitilde")},
    };
    return names;
}

const QHash<int, KeySymbol>& specialKeys() {
    // Keys whose keysym is not their Qt key value, stored whole with their name; for example,
    // Qt::Key_PageUp is named "Prior". Space sits here because its name is not its character.
    static const QHash<int, KeySymbol> keys{
        {Qt::Key_Space, {0x20, QStringLiteral("space")}},
        {Qt::Key_Return, {0xff0d, QStringLiteral("Return")}},
        {Qt::Key_Tab, {0xff09, QStringLiteral("Tab")}},
        {Qt::Key_Backspace, {0xff08, QStringLiteral("BackSpace")}},
        {Qt::Key_Escape, {0xff1b, QStringLiteral("Escape")}},
        {Qt::Key_Insert, {0xff63, QStringLiteral("Insert")}},
        {Qt::Key_Delete, {0xffff, QStringLiteral("Delete")}},
        {Qt::Key_Home, {0xff50, QStringLiteral("Home")}},
        {Qt::Key_End, {0xff57, QStringLiteral("End")}},
        {Qt::Key_PageUp, {0xff55, QStringLiteral("Prior")}},
        {Qt::Key_PageDown, {0xff56, QStringLiteral("Next")}},
        {Qt::Key_Left, {0xff51, QStringLiteral("Left")}},
        {Qt::Key_Up, {0xff52, QStringLiteral("Up")}},
        {Qt::Key_Right, {0xff53, QStringLiteral("Right")}},
        {Qt::Key_Down, {0xff54, QStringLiteral("Down")}},
        {Qt::Key_Print, {0xff61, QStringLiteral("Print")}},
        {Qt::Key_Pause, {0xff13, QStringLiteral("Pause")}},
    };
    return keys;
}

// The keysym of F1. keySymbolFor numbers the later function keys on from it.
constexpr quint32 kF1 = 0xffbe;

} // namespace

std::optional<KeySymbol> keySymbolFor(Qt::Key key) {
    // Qt letter keys carry upper-case codes, but the keysym and name use lower case: Qt::Key_S
    // gives keysym 's' and name "s".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char letter = char('a' + (key - Qt::Key_A));
        return KeySymbol{quint32(letter), QString(QLatin1Char(letter))};
    }
    // Digit keys equal the character codes '0' to '9', so the key serves as both keysym and name.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return KeySymbol{quint32(key), QString(QLatin1Char(char(key)))};
    // Example: Qt::Key_F5 is 4 past Qt::Key_F1, giving keysym kF1 + 4 and name "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return KeySymbol{kF1 + quint32(key - Qt::Key_F1), QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1)};
    if (const auto name = punctuationNames().constFind(key); name != punctuationNames().constEnd())
        return KeySymbol{quint32(key), *name};
    // Checked last. A key found in no range and in neither table returns nothing.
    if (const auto special = specialKeys().constFind(key); special != specialKeys().constEnd())
        return *special;
    return std::nullopt;
}
