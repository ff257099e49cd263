#include "kube/core/model/BlockArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tolvik::detail {

namespace {

constexpr std::size_t kAlign = 16;

// The first bytes of a chunk. `live` counts its blocks not yet freed, plus one while a
// thread still writes into it.
struct alignas(kAlign) ChunkHeader {
    std::atomic<std::uint32_t> live;
};
constexpr std::size_t kHeaderBytes = (sizeof(ChunkHeader) + kAlign - 1) / kAlign * kAlign;

std::atomic<std::size_t> g_usedBytes{0};
std::atomic<std::size_t> g_keptBytes{0};

struct Kept {
    std::mutex lock;
    std::vector<ChunkHeader*> chunks;
};

Kept& kept() {
    static Kept* k = new Kept; // never destroyed: blocks may be freed during exit
    return *k;
}

ChunkHeader* chunkOf(void* block) {
    return reinterpret_cast<ChunkHeader*>(reinterpret_cast<std::uintptr_t>(block) & ~(BlockArena::kChunkBytes - 1));
}

// A fresh chunk aligned to its size, so that a block finds its chunk by its address.
ChunkHeader* mapChunk() {
    const std::size_t size = BlockArena::kChunkBytes;
    void* p = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (begin + size - 1) & ~(size - 1);
    if (aligned > begin) ::munmap(p, aligned - begin);
    if (const std::uintptr_t tail = begin + 2 * size - (aligned + size); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    void* chunk = reinterpret_cast<void*>(aligned);
    // One large page where the kernel gives one, and every page faulted in by one call
    // rather than one fault per page as the blocks are written. Both are hints.
    (void)::madvise(chunk, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    (void)::madvise(chunk, size, MADV_POPULATE_WRITE);
#endif
    return reinterpret_cast<ChunkHeader*>(chunk);
}

ChunkHeader* takeChunk() {
    ChunkHeader* chunk = nullptr;
    {
        Kept& k = kept();
        const std::lock_guard guard(k.lock);
        if (!k.chunks.empty()) {
            chunk = k.chunks.back();
            k.chunks.pop_back();
            g_keptBytes.fetch_sub(BlockArena::kChunkBytes, std::memory_order_relaxed);
        }
    }
    if (!chunk) chunk = mapChunk();
    if (!chunk) return nullptr;
    new (chunk) ChunkHeader{{1}}; // held by the thread that writes into it
    g_usedBytes.fetch_add(BlockArena::kChunkBytes, std::memory_order_relaxed);
    return chunk;
}

// The chunk's last block is gone and no thread writes into it.
void giveBack(ChunkHeader* chunk) {
    g_usedBytes.fetch_sub(BlockArena::kChunkBytes, std::memory_order_relaxed);
    {
        Kept& k = kept();
        const std::lock_guard guard(k.lock);
        if (g_keptBytes.load(std::memory_order_relaxed) + BlockArena::kChunkBytes <= BlockArena::kKeptBytes) {
            k.chunks.push_back(chunk);
            g_keptBytes.fetch_add(BlockArena::kChunkBytes, std::memory_order_relaxed);
            return;
        }
    }
    ::munmap(chunk, BlockArena::kChunkBytes);
}

void drop(ChunkHeader* chunk) {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) giveBack(chunk);
}

// This thread's open chunk.
struct Writer {
    int scopes = 0;
    ChunkHeader* chunk = nullptr;
    std::size_t used = 0;

    void letGo() {
        if (chunk) drop(std::exchange(chunk, nullptr));
        used = 0;
    }
    ~Writer() { letGo(); }
};

thread_local Writer t_writer;

} // namespace

void* BlockArena::allocate(std::size_t bytes) noexcept {
    Writer& w = t_writer;
    if (w.scopes == 0 || bytes > kLargestBlock) return nullptr;
    const std::size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
    if (!w.chunk || w.used + size > kChunkBytes) {
        w.letGo();
        w.chunk = takeChunk();
        if (!w.chunk) return nullptr;
        w.used = kHeaderBytes;
    }
    w.chunk->live.fetch_add(1, std::memory_order_relaxed);
    void* block = reinterpret_cast<char*>(w.chunk) + w.used;
    w.used += size;
    return block;
}

void BlockArena::free(void* block) noexcept { drop(chunkOf(block)); }

std::size_t BlockArena::usedBytes() noexcept { return g_usedBytes.load(std::memory_order_relaxed); }

std::size_t BlockArena::keptBytes() noexcept { return g_keptBytes.load(std::memory_order_relaxed); }

ArenaScope::ArenaScope() noexcept { ++t_writer.scopes; }

ArenaScope::~ArenaScope() {
    Writer& w = t_writer;
    if (--w.scopes == 0) w.letGo();
}

} // namespace tolvik::detail
