// applyDarkLook(): the app's one look: Fusion with a dark palette and Inter as the
// interface font. The app calls it once at start; tests that render views call it too,
// so the gallery shows what users see.
#pragma once

class QApplication;

namespace tolvik {

void applyDarkLook(QApplication& app);

} // namespace tolvik
