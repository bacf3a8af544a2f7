// An allocator that fails on request, preloaded into octave-cli (LD_PRELOAD)
// for the allocation-failure tests. It wraps the next C allocator in line
// (glibc's, or valgrind's when it runs under valgrind) and puts C++'s
// operator new and delete on top of it, so one armed failure covers new,
// malloc, calloc, realloc and the aligned forms alike.
//
// Once armed with smo_fail_allocation(k), the k-th allocation from then on,
// on the arming thread, returns null; every other allocation succeeds. The
// bytes in use (by malloc_usable_size) are counted throughout, for the leak
// checks.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The next allocator's functions, looked up on first use. dlsym may itself
// allocate (calloc) before they are known: that comes from a small static
// arena, which is never freed.
struct Next {
    void* (*malloc)(std::size_t);
    void* (*calloc)(std::size_t, std::size_t);
    void* (*realloc)(void*, std::size_t);
    void* (*memalign)(std::size_t, std::size_t);
    void (*free)(void*);
    std::size_t (*usable_size)(void*);
};
Next next_allocator;
std::atomic<int> resolving{0};
alignas(16) unsigned char arena[8192];
std::size_t arena_used = 0;

bool in_arena(const void* pointer) {
    const auto* byte = static_cast<const unsigned char*>(pointer);
    return byte >= arena && byte < arena + sizeof arena;
}

void* from_arena(std::size_t size) {
    const std::size_t rounded = (size + 15) & ~static_cast<std::size_t>(15);
    if (arena_used + rounded > sizeof arena) {
        return nullptr;
    }
    void* pointer = arena + arena_used;
    arena_used += rounded;
    std::memset(pointer, 0, rounded);
    return pointer;
}

template <class Function>
void look_up(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// False while the lookup is under way (the caller then uses the arena).
bool resolved() {
    if (next_allocator.free != nullptr) {
        return true;
    }
    if (resolving.exchange(1) != 0) {
        return false;
    }
    Next found{};
    look_up(found.malloc, "malloc");
    look_up(found.calloc, "calloc");
    look_up(found.realloc, "realloc");
    look_up(found.memalign, "memalign");
    look_up(found.usable_size, "malloc_usable_size");
    look_up(found.free, "free");
    next_allocator = found;
    return true;
}

std::atomic<long long> live_bytes{0};
// Allocations still to pass before the failing one; armed while > 0.
std::atomic<long> countdown{0};
std::atomic<bool> fired{false};
// While watching, on the armed thread, blocks allocated by code in
// [watched_begin, watched_end) (the plug-in's own code: the caller of malloc
// or operator new lies there) are kept in `owned` until they are freed.
std::atomic<bool> watching{false};
std::uintptr_t watched_begin = 0;
std::uintptr_t watched_end = 0;
pthread_t armed_thread;

bool on_armed_thread() { return pthread_equal(pthread_self(), armed_thread) != 0; }

// Whether this allocation is the one to fail.
bool fail_now() {
    if (countdown.load(std::memory_order_relaxed) <= 0 || !on_armed_thread()) {
        return false;
    }
    if (countdown.fetch_sub(1) == 1) {
        fired.store(true);
        return true;
    }
    return false;
}

// The watched code's live blocks: an open-addressed table of pointers and
// their sizes, in static memory.
constexpr std::size_t kOwnedSlots = std::size_t{1} << 16;
void* owned_pointer[kOwnedSlots];
std::size_t owned_size[kOwnedSlots];
std::size_t owned_count = 0;
long long owned_bytes = 0;
pthread_mutex_t owned_lock = PTHREAD_MUTEX_INITIALIZER;
void* const kRemoved = reinterpret_cast<void*>(std::uintptr_t{1});

std::size_t slot_of(const void* pointer) {
    return (reinterpret_cast<std::uintptr_t>(pointer) >> 4) * 0x9E3779B97F4A7C15ULL % kOwnedSlots;
}

void own(void* pointer, std::size_t size) {
    pthread_mutex_lock(&owned_lock);
    if (owned_count + 1 < kOwnedSlots / 2) {
        std::size_t slot = slot_of(pointer);
        while (owned_pointer[slot] != nullptr && owned_pointer[slot] != kRemoved) {
            slot = (slot + 1) % kOwnedSlots;
        }
        owned_pointer[slot] = pointer;
        owned_size[slot] = size;
        ++owned_count;
        owned_bytes += static_cast<long long>(size);
    }
    pthread_mutex_unlock(&owned_lock);
}

void disown(void* pointer) {
    pthread_mutex_lock(&owned_lock);
    if (owned_count > 0) {
        std::size_t slot = slot_of(pointer);
        while (owned_pointer[slot] != nullptr) {
            if (owned_pointer[slot] == pointer) {
                owned_pointer[slot] = kRemoved;
                owned_bytes -= static_cast<long long>(owned_size[slot]);
                --owned_count;
                break;
            }
            slot = (slot + 1) % kOwnedSlots;
        }
    }
    pthread_mutex_unlock(&owned_lock);
}

void* counted(void* pointer, void* caller) {
    if (pointer != nullptr) {
        const std::size_t size = next_allocator.usable_size(pointer);
        live_bytes.fetch_add(static_cast<long long>(size));
        const auto at = reinterpret_cast<std::uintptr_t>(caller);
        if (watching.load(std::memory_order_relaxed) && at >= watched_begin && at < watched_end &&
            on_armed_thread()) {
            own(pointer, size);
        }
    }
    return pointer;
}

void uncount(void* pointer) {
    if (pointer != nullptr) {
        live_bytes.fetch_sub(static_cast<long long>(next_allocator.usable_size(pointer)));
        disown(pointer);
    }
}

}  // namespace

extern "C" {

// From now on, on this thread, the k-th allocation fails (none when k is 0),
// and the blocks that code in [begin, end) allocates are watched.
__attribute__((visibility("default"))) void smo_fail_allocation(long k, std::uintptr_t begin,
                                                                std::uintptr_t end) {
    armed_thread = pthread_self();
    fired.store(false);
    watched_begin = begin;
    watched_end = end;
    countdown.store(k);
    watching.store(true);
}

// Stops failing and watching; true when the armed allocation was reached and
// failed.
__attribute__((visibility("default"))) bool smo_allocations_succeed() {
    countdown.store(0);
    watching.store(false);
    return fired.load();
}

// The bytes the C allocator has in use, and those of them that the watched
// code allocated.
__attribute__((visibility("default"))) long long smo_live_bytes() { return live_bytes.load(); }
__attribute__((visibility("default"))) long long smo_watched_bytes() {
    pthread_mutex_lock(&owned_lock);
    const long long bytes = owned_bytes;
    pthread_mutex_unlock(&owned_lock);
    return bytes;
}

#define SMO_EXPORT __attribute__((visibility("default")))

}  // extern "C"

namespace {

void* allocate(std::size_t size, void* caller) {
    if (!resolved()) {
        return from_arena(size);
    }
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(next_allocator.malloc(size), caller);
}

void* allocate_aligned(std::size_t alignment, std::size_t size, void* caller) {
    if (!resolved()) {
        return alignment <= 16 ? from_arena(size) : nullptr;
    }
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(next_allocator.memalign(alignment, size), caller);
}

void release(void* pointer) {
    if (pointer == nullptr || in_arena(pointer)) {
        return;
    }
    uncount(pointer);
    next_allocator.free(pointer);
}

// operator new as libstdc++ has it: a failed allocation asks the
// new-handler, then throws std::bad_alloc.
void* new_memory(std::size_t size, std::size_t alignment, void* caller) {
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        void* pointer = alignment <= alignof(std::max_align_t)
                            ? allocate(size, caller)
                            : allocate_aligned(alignment, size, caller);
        if (pointer != nullptr) {
            return pointer;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* new_memory_nothrow(std::size_t size, std::size_t alignment, void* caller) noexcept {
    try {
        return new_memory(size, alignment, caller);
    } catch (...) {
        return nullptr;
    }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

#define SMO_CALLER __builtin_return_address(0)

extern "C" {

SMO_EXPORT void* malloc(std::size_t size) { return allocate(size, SMO_CALLER); }

SMO_EXPORT void* calloc(std::size_t count, std::size_t size) {
    if (!resolved()) {
        return count != 0 && size > sizeof arena / count ? nullptr : from_arena(count * size);
    }
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(next_allocator.calloc(count, size), SMO_CALLER);
}

SMO_EXPORT void free(void* pointer) { release(pointer); }

SMO_EXPORT void* realloc(void* pointer, std::size_t size) {
    if (pointer == nullptr || in_arena(pointer)) {
        void* moved = allocate(size, SMO_CALLER);
        if (moved != nullptr && pointer != nullptr) {
            const auto* byte = static_cast<const unsigned char*>(pointer);
            const std::size_t left = static_cast<std::size_t>(arena + sizeof arena - byte);
            std::memcpy(moved, pointer, size < left ? size : left);
        }
        return moved;
    }
    if (size == 0) {
        release(pointer);
        return nullptr;
    }
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    const auto before = static_cast<long long>(next_allocator.usable_size(pointer));
    void* moved = next_allocator.realloc(pointer, size);
    if (moved != nullptr) {
        live_bytes.fetch_sub(before);
        disown(pointer);
        counted(moved, SMO_CALLER);
    }
    return moved;
}

SMO_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
    return allocate_aligned(alignment, size, SMO_CALLER);
}

SMO_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return allocate_aligned(alignment, size, SMO_CALLER);
}

SMO_EXPORT int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    void* pointer = allocate_aligned(alignment, size, SMO_CALLER);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

SMO_EXPORT void* valloc(std::size_t size) { return allocate_aligned(4096, size, SMO_CALLER); }

}  // extern "C"

SMO_EXPORT void* operator new(std::size_t size) { return new_memory(size, kPlain, SMO_CALLER); }
SMO_EXPORT void* operator new[](std::size_t size) { return new_memory(size, kPlain, SMO_CALLER); }
SMO_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return new_memory_nothrow(size, kPlain, SMO_CALLER);
}
SMO_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return new_memory_nothrow(size, kPlain, SMO_CALLER);
}
SMO_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) {
    return new_memory(size, static_cast<std::size_t>(alignment), SMO_CALLER);
}
SMO_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) {
    return new_memory(size, static_cast<std::size_t>(alignment), SMO_CALLER);
}
SMO_EXPORT void* operator new(std::size_t size, std::align_val_t alignment,
                              const std::nothrow_t&) noexcept {
    return new_memory_nothrow(size, static_cast<std::size_t>(alignment), SMO_CALLER);
}
SMO_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment,
                                const std::nothrow_t&) noexcept {
    return new_memory_nothrow(size, static_cast<std::size_t>(alignment), SMO_CALLER);
}
SMO_EXPORT void operator delete(void* pointer) noexcept { release(pointer); }
SMO_EXPORT void operator delete[](void* pointer) noexcept { release(pointer); }
SMO_EXPORT void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
SMO_EXPORT void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
SMO_EXPORT void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
SMO_EXPORT void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
SMO_EXPORT void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
SMO_EXPORT void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
SMO_EXPORT void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    release(pointer);
}
SMO_EXPORT void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    release(pointer);
}
