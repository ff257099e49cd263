// applyDarkLook(): the app's one look: Fusion with a dark palette and Inter as the
// interface font, under the kit's own drawing of the pop-up surfaces: menus, pop-up lists
// and tooltips are dark rounded glass panels whose current row is lit in the accent, with
// visible dividers; an action marked destructive shows its text in red (and a red row
// when current). An item's title reads as Qt's menus on Linux show it: a mnemonic ("&Copy")
// underlined, "&&" as one "&". Tooltips open inside the window they belong to
// (keepTooltipsInside).
// The app calls it once at start; tests that render views call it too, so
// the gallery shows what users see.
//
//   applyDarkLook(app);
//   markDestructive(menu->addAction(icon, l10n("Delete")));
#pragma once

class QAction;
class QApplication;
class QMenu;
class QString;

namespace tolvik {

void applyDarkLook(QApplication& app);

// Adds an action titled `text`, a text from outside the program (a namespace, a container):
// the kit's menus draw every item's title with every character visible (visibleText()).
// An "&" in the title is written "&&" (the action's text() holds it so), as Qt reads a
// single "&" as the mark of a mnemonic, which menus underline and never show.
QAction* addVisibleTextAction(QMenu* menu, const QString& text);

// Marks a menu action as destructive (red text); isDestructive() reads the mark.
void markDestructive(QAction* action);
[[nodiscard]] bool isDestructive(const QAction* action);

} // namespace tolvik
