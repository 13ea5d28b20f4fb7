// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The environment handed to the started program: the launcher's own, in
// order, less empty entries and less every later entry whose name repeats an
// earlier one.
//
// Repeated names are found by sorting the entries' positions by name: a
// heapsort, so O(n log n) name comparisons and no memory beyond the caller's
// scratch, whatever the names are. A hash set of names does less work on a
// large environment, but a fixed hash can be made to collide, and then it
// needs a budget and this sort behind it anyway; for an environment of a
// session's size the sort alone costs nothing measurable, and 100,000
// variables take some 20 ms more (docs/performance.md).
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

// Writes the kept entries of env[0, n) to out (room for n + 1 pointers, the
// last one set to nullptr) and returns how many were kept. `scratch` holds
// 2n entries: the positions of the named entries, sorted by (name,
// position), then a mark for each entry that repeats an earlier name. What
// is kept is copied in the original order.
inline size_t filterEnvironment(char* const* env, size_t n, char** out, uint32_t* scratch) {
  uint32_t* order = scratch;         // [0, named): positions, then sorted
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
    char** out = inlineEntries_;
    uint32_t* scratch = inlineScratch_;
    if (n + 1 > kInline) {
      void* pages = mmap(nullptr, (n + 1) * sizeof(char*) + 2 * n * sizeof(uint32_t), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) return;
      out = static_cast<char**>(pages);
      scratch = reinterpret_cast<uint32_t*>(out + n + 1);
    }
    filterEnvironment(env, n, out, scratch);
    entries_ = out;
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // nullptr when memory for a large environment could not be had.
  [[nodiscard]] char* const* entries() const { return entries_; }

 private:
  static constexpr size_t kInline = 64;
  char* inlineEntries_[kInline];
  uint32_t inlineScratch_[2 * kInline];
  char** entries_ = nullptr;
};

}  // namespace quorvale
