#pragma once
// A test program that links failingnew.cpp replaces the allocator: armed, it lets a chosen
// number of allocations of the arming thread pass and makes the next one throw std::bad_alloc,
// as a real shortage would. Other threads, and allocations made while failures are held, never
// fail.

namespace kestrel::testing {

// From now on, `pass` allocations of this thread succeed and the next one fails.
void failAfter(long pass);
// The same, but every allocation after those fails too, until disarm: memory that stays short.
void failFrom(long pass);
// Stops failing; true when an allocation was made to fail since failAfter.
bool disarm();
// How many allocations this thread made since failAfter(LONG_MAX), with nothing failing.
long allocationsSinceArmedForNone();

// While held (the holds nest), nothing fails: for work that cannot be unwound, such as the
// toolkit's painting.
void holdFailures();
void releaseFailures();

}  // namespace kestrel::testing
