// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The environment handed to the started program: the launcher's own, in
// order, less empty entries and less every later entry whose name repeats an
// earlier one.
//
// Names are found repeated with a hash set: one pass, a couple of probes per
// entry. The hash is fixed, so names can be crafted to collide; the probes are
// therefore budgeted, and an environment that exhausts the budget is filtered
// again by sorting. Whatever the names, the work is O(n) probes plus at worst
// O(n log n) name comparisons.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

namespace quorvale {

// Whether an entry has a name: the bytes before its first "=". An entry
// without any "=" has none and is never taken for a repeat.
inline bool hasEnvironmentName(const char* entry) { return strchr(entry, '=') != nullptr; }

// Orders entries by name ("=" ends a name and sorts first), then by position.
inline bool environmentNameBefore(char* const* env, uint32_t a, uint32_t b) {
  for (const char *x = env[a], *y = env[b];; ++x, ++y) {
    const unsigned cx = *x == '=' ? 0U : static_cast<unsigned char>(*x);
    const unsigned cy = *y == '=' ? 0U : static_cast<unsigned char>(*y);
    if (cx != cy) return cx < cy;
    if (cx == 0) return a < b;
  }
}

// Slots of scratch needed for n entries: a power of two, at least 2n, so the
// hash set is at most half full and the sorting fallback has room for n
// indices plus n marks.
inline size_t environmentSlotCount(size_t n) {
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

// The fallback: sort the positions of the named entries by (name, position),
// mark all but the first of each run of equal names, then copy what is kept
// in the original order. Heapsort: O(n log n) comparisons, no memory beyond
// `scratch` (2n slots).
inline size_t filterEnvironmentBySorting(char* const* env, size_t n, char** out, uint32_t* scratch) {
  uint32_t* order = scratch;      // [0, named): positions, then sorted
  uint32_t* repeated = scratch + n;  // [0, n): 1 when env[i] repeats an earlier name
  size_t named = 0;
  for (size_t i = 0; i < n; ++i) {
    repeated[i] = 0;
    if (env[i][0] != '\0' && hasEnvironmentName(env[i])) order[named++] = static_cast<uint32_t>(i);
  }
  auto siftDown = [&](size_t root, size_t end) {
    for (size_t child; (child = 2 * root + 1) < end; root = child) {
      if (child + 1 < end && environmentNameBefore(env, order[child], order[child + 1])) ++child;
      if (!environmentNameBefore(env, order[root], order[child])) return;
      const uint32_t t = order[root];
      order[root] = order[child];
      order[child] = t;
    }
  };
  for (size_t i = named / 2; i-- > 0;) siftDown(i, named);
  for (size_t end = named; end > 1; --end) {
    const uint32_t t = order[0];
    order[0] = order[end - 1];
    order[end - 1] = t;
    siftDown(0, end - 1);
  }
  for (size_t k = 1; k < named; ++k) {
    // Same name: neither orders before the other by name alone, and the
    // sort put the earlier position first.
    const char* a = env[order[k - 1]];
    const char* b = env[order[k]];
    const size_t len = static_cast<size_t>(strchr(a, '=') - a);
    if (strncmp(a, b, len + 1) == 0) repeated[order[k]] = 1;
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (env[i][0] != '\0' && repeated[i] == 0) out[kept++] = env[i];
  }
  out[kept] = nullptr;
  return kept;
}

// Writes the kept entries of env[0, n) to out (room for n + 1 pointers, the
// last one set to nullptr) and returns how many were kept. `slots` is scratch
// of environmentSlotCount(n) entries.
inline size_t filterEnvironment(char* const* env, size_t n, char** out, uint32_t* slots, size_t slotCount) {
  memset(slots, 0, slotCount * sizeof *slots);  // 0: free; else kept index + 1
  const size_t mask = slotCount - 1;
  size_t probeBudget = 8 * n + 64;  // random names need about 1.5 probes each at half load
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    char* entry = env[i];
    if (entry[0] == '\0') continue;
    const char* eq = strchr(entry, '=');
    if (eq != nullptr) {
      const size_t nameLen = static_cast<size_t>(eq - entry);
      uint64_t h = 14695981039346656037ULL;  // FNV-1a
      for (size_t k = 0; k < nameLen; ++k) h = (h ^ static_cast<unsigned char>(entry[k])) * 1099511628211ULL;
      size_t s = static_cast<size_t>(h) & mask;
      bool repeated = false;
      for (; slots[s] != 0; s = (s + 1) & mask) {
        if (probeBudget-- == 0) return filterEnvironmentBySorting(env, n, out, slots);
        if (strncmp(out[slots[s] - 1], entry, nameLen + 1) == 0) {  // same name, "=" included
          repeated = true;
          break;
        }
      }
      if (repeated) continue;
      slots[s] = static_cast<uint32_t>(kept + 1);
    }
    out[kept++] = entry;
  }
  out[kept] = nullptr;
  return kept;
}

// The filtered copy of an environment block, kept inside the object when
// small (a page at most, as each fresh stack page costs a fault) and in
// pages of its own otherwise. Built before any child exists. Those pages are
// never given back: the launcher ends right after the start, and the kernel
// reclaims them faster at exit than an munmap would.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(char* const* env) {
    size_t n = 0;
    while (env != nullptr && env[n] != nullptr) ++n;
    const size_t slotCount = environmentSlotCount(n);
    char** out = inlineEntries_;
    uint32_t* slots = inlineSlots_;
    if (n + 1 > kInline || slotCount > 2 * kInline) {
      void* pages = mmap(nullptr, (n + 1) * sizeof(char*) + slotCount * sizeof(uint32_t), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) return;
      out = static_cast<char**>(pages);
      slots = reinterpret_cast<uint32_t*>(out + n + 1);
    }
    filterEnvironment(env, n, out, slots, slotCount);
    entries_ = out;
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // nullptr when memory for a large environment could not be had.
  [[nodiscard]] char* const* entries() const { return entries_; }

 private:
  static constexpr size_t kInline = 64;
  char* inlineEntries_[kInline];
  uint32_t inlineSlots_[2 * kInline];
  char** entries_ = nullptr;
};

}  // namespace quorvale
