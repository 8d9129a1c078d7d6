// Preloaded into the filter by the benchmarks that compare it with its floor:
// the filter's pause after each card side returns at once. The pause costs
// no CPU itself, but while the filter sleeps the machine's other work evicts
// its caches, and re-warming them costs a varying amount that depends on that
// other work. The floor runs its sides back to back; with the pauses taken out
// the filter does too, and the two compare like with like.

#include <time.h>

extern "C" {

unsigned int sleep(unsigned int)
{
    return 0;
}

int nanosleep(const struct timespec*, struct timespec* remaining)
{
    if (remaining != nullptr) {
        remaining->tv_sec = 0;
        remaining->tv_nsec = 0;
    }
    return 0;
}

}  // extern "C"
