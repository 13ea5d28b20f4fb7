// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The kernel's interface where it differs between architectures, as far as
// the start of a child touches it: the layout of struct sigaction that
// rt_sigaction takes, the number of signals (and with it the size of a
// signal set), and the signal numbers the start names. These are the
// kernel's own types (uapi asm/signal.h), not the C library's: the
// library's wrappers refuse the signals it reserves for itself (32 and 33
// in glibc, 32 to 34 in musl), which the child must reset or unblock.
// spawn.hpp's first lines say what else keeps posix_spawn(3) from serving.
//
// Every architecture is one row below, checked at compile time; one that
// is not described does not build.
#pragma once

#include <signal.h>
#include <stddef.h>

namespace quorvale {

// The orders of the fields of the kernel's struct sigaction.
enum class SigactionLayout {
  handlerFlagsRestorerMask,  // most architectures
  handlerFlagsMask,          // no restorer
  flagsHandlerMask,          // MIPS: 32-bit flags first, no restorer
};

// The signal numbering: the one most architectures share, or MIPS's.
enum class SignalNumbering { common, mips };

// One row per architecture: the sigaction layout with the offset of its mask
// and its size, the number of signals, and the numbering.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__powerpc64__) || defined(__s390x__)
inline constexpr auto sigactionLayout = SigactionLayout::handlerFlagsRestorerMask;
inline constexpr size_t sigactionMaskOffset = 24, sigactionSize = 32;
inline constexpr int kernelSignalCount = 64;
inline constexpr auto signalNumbering = SignalNumbering::common;
#elif defined(__i386__) || defined(__arm__)
inline constexpr auto sigactionLayout = SigactionLayout::handlerFlagsRestorerMask;
inline constexpr size_t sigactionMaskOffset = 12, sigactionSize = 20;
inline constexpr int kernelSignalCount = 64;
inline constexpr auto signalNumbering = SignalNumbering::common;
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr auto sigactionLayout = SigactionLayout::handlerFlagsMask;
inline constexpr size_t sigactionMaskOffset = 16, sigactionSize = 24;
inline constexpr int kernelSignalCount = 64;
inline constexpr auto signalNumbering = SignalNumbering::common;
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
inline constexpr auto sigactionLayout = SigactionLayout::flagsHandlerMask;
inline constexpr size_t sigactionMaskOffset = 8, sigactionSize = 24;
inline constexpr int kernelSignalCount = 128;
inline constexpr auto signalNumbering = SignalNumbering::mips;
#elif defined(__mips__) && _MIPS_SIM == _ABI64
inline constexpr auto sigactionLayout = SigactionLayout::flagsHandlerMask;
inline constexpr size_t sigactionMaskOffset = 16, sigactionSize = 32;
inline constexpr int kernelSignalCount = 128;
inline constexpr auto signalNumbering = SignalNumbering::mips;
#else
#error "unknown architecture: describe its kernel interface in build/src/kernel.hpp (uapi asm/signal.h: struct sigaction, _NSIG, the signal numbers)"
#endif

// The signal numbers the start names, as the kernel numbers them; the C
// library's constants must agree. MIPS has no SIGSTKFLT: 0 stands for it.
#if defined(SIGSTKFLT)
inline constexpr int stackFaultSignal = SIGSTKFLT;
#else
inline constexpr int stackFaultSignal = 0;
#endif
static_assert(signalNumbering != SignalNumbering::common ||
                  (SIGBUS == 7 && stackFaultSignal == 16 && SIGCHLD == 17 && SIGCONT == 18 && SIGSTOP == 19 &&
                   SIGTSTP == 20 && SIGTTIN == 21 && SIGTTOU == 22 && SIGURG == 23 && SIGPROF == 27 && SIGSYS == 31),
              "the C library numbers signals unlike this architecture's kernel");
static_assert(signalNumbering != SignalNumbering::mips ||
                  (SIGBUS == 10 && stackFaultSignal == 0 && SIGSYS == 12 && SIGCHLD == 18 && SIGURG == 21 &&
                   SIGSTOP == 23 && SIGTSTP == 24 && SIGCONT == 25 && SIGTTIN == 26 && SIGTTOU == 27 && SIGPROF == 29),
              "the C library numbers signals unlike this architecture's kernel");
// Everywhere the first real-time signal; the C library's may lie higher.
inline constexpr int kernelFirstRealtimeSignal = 32;
static_assert(_NSIG - 1 <= kernelSignalCount, "the C library knows more signals than the kernel described here");

// The kernel's signal set: bit s-1 of the words is signal s.
inline constexpr int sigsetWordBits = 8 * sizeof(unsigned long);
struct KernelSigset {
  unsigned long words[kernelSignalCount / sigsetWordBits];
};
static_assert(sizeof(KernelSigset) * 8 == kernelSignalCount);

template <SigactionLayout>
struct SigactionOf;
template <>
struct SigactionOf<SigactionLayout::handlerFlagsRestorerMask> {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  KernelSigset mask;
};
template <>
struct SigactionOf<SigactionLayout::handlerFlagsMask> {
  void (*handler)(int);
  unsigned long flags;
  KernelSigset mask;
};
template <>
struct SigactionOf<SigactionLayout::flagsHandlerMask> {
  unsigned int flags;
  void (*handler)(int);
  KernelSigset mask;
};
using KernelSigaction = SigactionOf<sigactionLayout>;
static_assert(offsetof(KernelSigaction, mask) == sigactionMaskOffset && sizeof(KernelSigaction) == sigactionSize,
              "KernelSigaction does not have this architecture's kernel layout");

// Whether signal s is in the set; false for a number out of range.
constexpr bool hasSignal(const KernelSigset& set, int s) {
  if (s < 1 || s > kernelSignalCount) return false;
  const unsigned bit = static_cast<unsigned>(s - 1);
  return (set.words[bit / sigsetWordBits] >> (bit % sigsetWordBits) & 1UL) != 0;
}

// Adds signal s to the set; a number out of range (0: a signal this
// architecture lacks) adds nothing.
constexpr void addSignal(KernelSigset& set, int s) {
  if (s < 1 || s > kernelSignalCount) return;
  const unsigned bit = static_cast<unsigned>(s - 1);
  set.words[bit / sigsetWordBits] |= 1UL << (bit % sigsetWordBits);
}

// The set of the signals listed.
template <class... Signals>
constexpr KernelSigset signalSet(Signals... signals) {
  KernelSigset set{};
  (addSignal(set, signals), ...);
  return set;
}

// Every signal.
constexpr KernelSigset fullSignalSet() {
  KernelSigset set{};
  for (size_t w = 0; w < sizeof set.words / sizeof set.words[0]; ++w) set.words[w] = ~0UL;
  return set;
}

// `set` less the signals of `removed`.
constexpr KernelSigset withoutSignals(KernelSigset set, const KernelSigset& removed) {
  for (size_t w = 0; w < sizeof set.words / sizeof set.words[0]; ++w) set.words[w] &= ~removed.words[w];
  return set;
}

}  // namespace quorvale
