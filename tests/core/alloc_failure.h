// Makes chosen allocations fail with std::bad_alloc, as they fail when memory
// runs out, without taking any memory: the test binary's operator new throws
// for the next allocations of one size made on another thread than the one
// that set the failure up.
#pragma once
#include <cstddef>

class ScopedAllocFailure {
 public:
  ScopedAllocFailure(std::size_t bytes, int times);
  ~ScopedAllocFailure();
  ScopedAllocFailure(const ScopedAllocFailure&) = delete;
  ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
  // How many of the failures have been dealt out.
  int Failed() const;
};
