// BlockArena: memory for the value trees of a large list, mapped and faulted in ahead.
//
// Decoding a list of tens of thousands of objects writes each tree into a block of its own.
// From the heap, every block of a fresh list lands in pages the kernel has never handed out:
// the decoding thread's heap grows a page at a time, and each new page costs a fault (on
// virtual machines most of the decode). While an ArenaScope lives on a thread, the blocks
// that thread asks for come instead from 2 MB chunks taken whole: mapped with the
// large-page hint and faulted in by one call each, or reused as they are when an earlier
// list's chunk was emptied.
//
// A block is freed on any thread; a chunk goes back once every block in it is freed and its
// thread has moved on to another. Emptied chunks are kept for reuse up to kKeptBytes; the
// rest is returned to the system.
//
//   { detail::ArenaScope arena; for (auto& item : items) trees.push_back(decode(item)); }
#pragma once

#include <cstddef>

namespace tolvik::detail {

class BlockArena {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    // Blocks larger than this come from the heap even inside a scope.
    static constexpr std::size_t kLargestBlock = kChunkBytes / 8;
    // Emptied chunks kept, faulted in, for the next list.
    static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

    // Memory for a block of `bytes` from this thread's chunk, or null when no scope is
    // open on this thread or the block is too large (the caller takes it from the heap).
    [[nodiscard]] static void* allocate(std::size_t bytes) noexcept;
    // Frees a block that allocate() gave; any thread.
    static void free(void* block) noexcept;

    // What the arena holds now: chunks in use (blocks or a thread's open chunk) and kept.
    [[nodiscard]] static std::size_t usedBytes() noexcept;
    [[nodiscard]] static std::size_t keptBytes() noexcept;
};

// Opens the arena on this thread for its lifetime; nested scopes share the outer one's
// chunk. At the end of the outermost scope the thread lets go of its chunk, which goes
// back once its blocks are freed.
class ArenaScope {
public:
    ArenaScope() noexcept;
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
};

} // namespace tolvik::detail
