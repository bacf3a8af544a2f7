// Compiler hints the hot loops rely on, with plain fallbacks elsewhere.
#pragma once

#if defined(__GNUC__)
#define SMO_ALWAYS_INLINE inline __attribute__((always_inline))
#define SMO_PREFETCH(...) __builtin_prefetch(__VA_ARGS__)
// Loops over the lanes of a lockstep evaluation (at most 8) are unrolled
// completely at every optimisation level, so each lane's accumulators stay in
// registers; -O2 would otherwise keep them in memory.
#define SMO_UNROLL_LANES _Pragma("GCC unroll 8")
// A lambda inlined with the always-inline functions, before the locals it
// captures are optimised: inlined later, they stay in memory in a hot loop.
#define SMO_INLINE_LAMBDA __attribute__((always_inline))
#else
#define SMO_INLINE_LAMBDA
#define SMO_UNROLL_LANES
#define SMO_ALWAYS_INLINE inline
#define SMO_PREFETCH(...) ((void)0)
#endif

// A function kept out of its callers, where inlined it measured slower (its
// loop then shares the caller's registers).
#if defined(__GNUC__)
#define SMO_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define SMO_NOINLINE __declspec(noinline)
#else
#define SMO_NOINLINE
#endif
