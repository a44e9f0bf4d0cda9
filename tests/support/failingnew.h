#pragma once
// A test program that links failingnew.cpp replaces the allocator: armed, it lets a chosen
// number of allocations pass and makes the next one throw std::bad_alloc, as a real shortage
// would. Only the arming thread's allocations count and fail, unless the allocations of every
// thread are armed (failAnyThreadAfter). Allocations made while failures are held never fail.

namespace kestrel::testing {

// From now on, `pass` allocations of this thread succeed and the next one fails.
void failAfter(long pass);
// The same, but every allocation after those fails too, until disarm: memory that stays short.
void failFrom(long pass);
// The same as failAfter, counting the allocations of every thread: the one after `pass` fails
// on whichever thread makes it (a worker's, the one that starts threads, the caller's).
void failAnyThreadAfter(long pass);
// Stops failing; true when an allocation was made to fail since failAfter.
bool disarm();
// How many allocations were counted since failAfter(LONG_MAX) (or failAnyThreadAfter), with
// nothing failing.
long allocationsSinceArmedForNone();

// From now on the allocation that would fail raises `signal` instead (0: it fails again): a
// library that uses the memory it was refused without looking, or gives up on it.
void raiseInsteadOfFailing(int signal);

// While held by a thread (the holds nest), nothing it allocates fails: for work that cannot be
// unwound, such as the toolkit's painting.
void holdFailures();
void releaseFailures();

}  // namespace kestrel::testing
