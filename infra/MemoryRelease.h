// Giving freed heap memory back to the system.
//
// glibc keeps memory freed by other threads in their arenas, and does not return the free
// pages inside an arena on its own. A big list decoded on the thread pool, whose duplicate
// objects are then dropped, leaves tens of megabytes resident that nothing uses. After such
// a moment, one trim of every arena runs on the thread pool (the main thread never waits
// for it); requests while one is queued or running are merged into it.
//
//   releaseFreeMemorySoon();
#pragma once

namespace tolvik {

void releaseFreeMemorySoon();

} // namespace tolvik
