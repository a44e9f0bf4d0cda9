// The failing allocator as a library for LD_PRELOAD, armed from the environment, so a test can
// fail one allocation of a whole program it starts, or the start of its threads:
//   KESTREL_FAIL_ALLOCATION=K    allocation K (0 the first) of the program's main thread fails
//   KESTREL_FAIL_ANY_THREAD=1    ... counting the allocations of every thread instead
//   KESTREL_FAIL_THREAD_START=N  thread N (0 the first) and every later one cannot be started
//                                (pthread_create says EAGAIN, as at a process limit)
//   KESTREL_RAISE_SIGNAL=S       allocation K raises signal S instead of failing
//   KESTREL_ALLOCATIONS_FILE=F   with no K, F receives the number of allocations at exit, a
//                                line for each process that ends by exit() or by returning
//                                from main (a forked child counts on from its parent's count)

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>

#include "support/failingnew.h"

namespace {

std::atomic<long> threadsStarted{0};
long threadsAllowed = LONG_MAX;

__attribute__((constructor)) void armFromTheEnvironment()
{
    const char* k = std::getenv("KESTREL_FAIL_ALLOCATION");
    const long pass = k ? std::strtol(k, nullptr, 10) : LONG_MAX;
    const char* any = std::getenv("KESTREL_FAIL_ANY_THREAD");
    if (any && *any == '1')
        kestrel::testing::failAnyThreadAfter(pass);
    else
        kestrel::testing::failAfter(pass);
    if (const char* s = std::getenv("KESTREL_RAISE_SIGNAL"))
        kestrel::testing::raiseInsteadOfFailing(std::atoi(s));
    if (const char* n = std::getenv("KESTREL_FAIL_THREAD_START"))
        threadsAllowed = std::strtol(n, nullptr, 10);
}

__attribute__((destructor)) void reportAllocations()
{
    const char* file = std::getenv("KESTREL_ALLOCATIONS_FILE");
    if (!file || std::getenv("KESTREL_FAIL_ALLOCATION"))
        return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%ld\n", kestrel::testing::allocationsSinceArmedForNone());
        std::fclose(f);
    }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (threadsStarted.fetch_add(1) >= threadsAllowed)
        return EAGAIN;
    return next(thread, attr, start, arg);
}
