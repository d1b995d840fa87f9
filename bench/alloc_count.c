/* Counts the allocations of each thread, for the benchmark to read around a
 * call. Preloaded; forwards to the C library's own allocator. */
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static __thread unsigned long allocations;

__attribute__((visibility("default"))) unsigned long vemo_bench_allocations(void) { return allocations; }

__attribute__((visibility("default"))) void* malloc(size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size)
{
    ++allocations;
    return __libc_realloc(block, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void free(void* block) { __libc_free(block); }
