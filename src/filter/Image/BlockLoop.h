#pragma once
// The row loops of the mask fills: f(i) for i = first .. end - 1, run in fixed
// blocks of 16 and then one by one. A block of fixed length is what the
// compiler turns into vector operations at its default optimisation level.
//
// The blocks are marked free of dependencies between iterations, so f must not
// write, at one index, what it reads at another: every caller works on rows that
// do not overlap (its pointers are declared __restrict).

template <typename Index, typename F>
inline void ForEachInBlocks(Index first, Index end, F f)
{
    const Index block = 16;
    Index i = first;
    for (; i + block <= end; i += block) {
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#elif defined(__GNUC__)
#pragma GCC ivdep
#endif
        for (Index k = 0; k < block; ++k) {
            f(i + k);
        }
    }
    for (; i < end; ++i) {
        f(i);
    }
}
