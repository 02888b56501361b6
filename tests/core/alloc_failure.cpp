/*
 * Replaces the program's global new and delete with malloc and free, and lets a ScopedAllocFailure
 * make a set number of allocations of one exact size throw std::bad_alloc. The constructor spares
 * its own thread, clears the failure count and arms the size and the number. Every new then goes
 * through Allocate, which checks the number left, the thread and the size before it fails. The
 * destructor disarms, and Failed reads the count that Allocate raises.
 */
#include "alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_failBytes{0};
std::atomic<int> g_failLeft{0};
std::atomic<int> g_failed{0};
thread_local bool t_spared = false;  // the thread that set the failure up

void* Allocate(std::size_t size) {
  if (g_failLeft.load(std::memory_order_relaxed) > 0 && !t_spared &&
      size == g_failBytes.load(std::memory_order_relaxed) &&
      g_failLeft.fetch_sub(1, std::memory_order_relaxed) > 0) {
    g_failed.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, so a request for zero bytes asks for one byte to get a real
  // pointer.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// The forms that must not throw share the same allocation, so that every
// delete meets the allocator of its new.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

ScopedAllocFailure::ScopedAllocFailure(std::size_t bytes, int times) {
  t_spared = true;
  g_failed = 0;
  g_failBytes = bytes;
  g_failLeft = times;
}

ScopedAllocFailure::~ScopedAllocFailure() {
  g_failLeft = 0;
  g_failBytes = 0;
  t_spared = false;
}

int ScopedAllocFailure::Failed() const {
  return g_failed.load();
}
