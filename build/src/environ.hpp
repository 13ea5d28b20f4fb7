// The environment handed to the started program: the launcher's own, in
// order, less empty entries and less every later entry whose name repeats an
// earlier one. One pass with a hash set of names keeps it linear, so a huge
// environment cannot make the launcher slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvale {

// Length of an entry's name (the bytes before the first "="), or SIZE_MAX
// when the entry has no "=" and so no name at all.
inline std::size_t environmentNameLength(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq == nullptr ? SIZE_MAX : static_cast<std::size_t>(eq - entry);
}

// Slots of hash table needed for n entries: a power of two, at most half full.
inline std::size_t environmentSlotCount(std::size_t n) {
  std::size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

// Writes the kept entries of env[0, n) to out (room for n + 1 pointers, the
// last one set to nullptr) and returns how many were kept. `slots` is scratch
// of environmentSlotCount(n) entries. Entries without "=" are always kept.
inline std::size_t filterEnvironment(char* const* env, std::size_t n, char** out,
                                     std::uint32_t* slots, std::size_t slotCount) {
  std::memset(slots, 0, slotCount * sizeof *slots);  // 0: free; else kept index + 1
  const std::size_t mask = slotCount - 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char* entry = env[i];
    if (entry[0] == '\0') continue;
    const std::size_t nameLen = environmentNameLength(entry);
    if (nameLen != SIZE_MAX) {
      std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
      for (std::size_t k = 0; k < nameLen; ++k) {
        h = (h ^ static_cast<unsigned char>(entry[k])) * 1099511628211ULL;
      }
      std::size_t s = static_cast<std::size_t>(h) & mask;
      bool repeated = false;
      for (; slots[s] != 0; s = (s + 1) & mask) {
        const char* other = out[slots[s] - 1];
        if (std::strncmp(other, entry, nameLen + 1) == 0) {  // same name, "=" included
          repeated = true;
          break;
        }
      }
      if (repeated) continue;
      slots[s] = static_cast<std::uint32_t>(kept + 1);
    }
    out[kept++] = entry;
  }
  out[kept] = nullptr;
  return kept;
}

// The filtered copy of an environment block, kept on the stack when small
// (a page at most, as each fresh stack page costs a fault) and on the heap
// otherwise.
// Built before any child exists: it is the only allocation of a start.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(char* const* env) {
    std::size_t n = 0;
    while (env != nullptr && env[n] != nullptr) ++n;
    const std::size_t slotCount = environmentSlotCount(n);
    char** out = inlineEntries_;
    std::uint32_t* slots = inlineSlots_;
    if (n + 1 > kInline || slotCount > 2 * kInline) {
      heap_ = std::malloc((n + 1) * sizeof(char*) + slotCount * sizeof(std::uint32_t));
      if (heap_ == nullptr) return;
      out = static_cast<char**>(heap_);
      slots = reinterpret_cast<std::uint32_t*>(out + n + 1);
    }
    filterEnvironment(env, n, out, slots, slotCount);
    entries_ = out;
  }
  ~ChildEnvironment() { std::free(heap_); }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // nullptr when memory for a large environment could not be had.
  [[nodiscard]] char* const* entries() const { return entries_; }

 private:
  static constexpr std::size_t kInline = 64;
  char* inlineEntries_[kInline];
  std::uint32_t inlineSlots_[2 * kInline];
  void* heap_ = nullptr;
  char** entries_ = nullptr;
};

}  // namespace quorvale
