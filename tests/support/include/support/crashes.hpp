#pragma once
// Real faults for the tests of the crash handler: each is its own frame, kept out of line
// and out of the sanitizers' sight, so that it reaches the handler as the signal it names.

#include <sys/mman.h>

#include <csignal>
#include <cstdlib>

namespace support {

__attribute__((noinline, no_sanitize("address", "undefined"))) inline void crash_by_null_write() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) inline void crash_by_bus_error() {
  // A page mapped from an empty file: reading it is a bus error.
  const int fd = ::memfd_create("crash", MFD_CLOEXEC);
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  (void)*static_cast<volatile const char*>(page);
}

[[gnu::noinline]] inline void crash_by_illegal_instruction() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_trap();  // ud2
#else
  std::raise(SIGILL);
#endif
}

__attribute__((noinline, no_sanitize("undefined"))) inline void crash_by_division_by_zero() {
#if defined(__x86_64__) || defined(__i386__)
  // Both operands unknown to the compiler, so that it divides (1 / x has a shortcut).
  volatile int dividend = 7;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  (void)quotient;
#else
  std::raise(SIGFPE);
#endif
}

[[gnu::noinline]] inline void crash_by_abort() { std::abort(); }

// Never false; the compiler cannot tell, so it neither refuses the recursion below as endless
// nor turns it into a loop.
inline volatile bool g_recursing = true;

/// One frame of a recursion without end: each frame hands its buffer to the next, so that no
/// frame can be left out, until the stack overflows (SIGSEGV).
__attribute__((noinline, no_sanitize("address", "undefined"))) inline int recurse_without_end(volatile char* caller) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(caller[0] + 1);
  if (!g_recursing) return frame[0];
  return recurse_without_end(frame) + frame[0];
}

[[gnu::noinline]] inline void crash_by_stack_overflow() {
  volatile char start[1] = {0};
  (void)recurse_without_end(start);
}

}  // namespace support
