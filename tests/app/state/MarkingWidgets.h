// MarkingWidgets: the widgets whose setText() shows any text with every character visible,
// because they draw it through the kit's marking painters (visibleText(), drawVisibleLine(),
// VisibleTextLabel). The interface-text check lets a text from outside the program reach
// setText() only on one of these; a widget joins the list once its own painting passes the
// check.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace tolvik::test {

inline const std::set<std::string, std::less<>>& markingWidgets() {
    static const std::set<std::string, std::less<>> names = {
        "VisibleTextLabel",
        "KitButton",
        "Pill", "MenuChip", "MiddleElidedText",
        "NameLabel", "LogChip", "ElidedLabel", "FolderButton",
        "TabChip", "ModeChip",
    };
    return names;
}

} // namespace tolvik::test
