// EntranceHold: keeps the entrance cascades (CascadeModifier) from starting for a while.
//
// While held, a cascade that comes on screen stays at its hidden start, and its delay
// counts from the release. The app holds them until its window's first frame is out, so
// that frame shows every entrance at its start and renders none of their pictures.
// Holds nest; the last release starts what waited, in the order it came on screen.
// Main thread only.
//
//   EntranceHold::hold();
//   window.show();
//   ...                        // once the first frame is out
//   EntranceHold::release();
#pragma once

namespace tolvik::EntranceHold {

void hold();
void release();

} // namespace tolvik::EntranceHold
