// QtTranslations: Qt's own interface texts in the app's language: the standard context
// menu that every text field and text view opens (Undo, Copy, Select All, …) and the key
// names of the shortcuts it lists.
//
// Qt reads those texts through the translators installed on the application; Debian ships
// Qt's catalogues in qt6-translations-l10n (qtbase_es.qm, qtbase_pt_BR.qm). useQtTranslations()
// keeps one translator installed: the catalogue of the given language, replacing the one
// it installed before; English, a folder without the catalogue or no application leaves
// none, and Qt speaks English. Qt builds a standard menu anew each time it opens, so a menu
// opened after a change reads in the new language. LanguageSettings calls it whenever it
// puts a language in effect. Main thread only; the translator is a child of the application.
//
//   useQtTranslations(AppLanguage::pt);   // the next standard menu reads "&Copiar"
#pragma once

#include "kube/core/l10n/AppLanguage.h"

#include <QString>

namespace tolvik {

// Where Qt's catalogues are installed (QLibraryInfo's translations path).
[[nodiscard]] QString qtTranslationsFolder();

// Installs Qt's catalogue for `language` from `folder` in place of the one installed before
// (nothing is loaded again when both are the same as last time). True when a catalogue is
// installed afterwards; false for English and when none could be loaded.
bool useQtTranslations(AppLanguage language, const QString& folder = qtTranslationsFolder());

} // namespace tolvik
