// Finding a command along the search path: reading PATH from an environment
// block, lexical path cleaning, and the kernel's executable test with a
// mode-bit fallback for systems that refuse faccessat2.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <linux/capability.h>

namespace quorvale {

// Value of the first entry named `name` in an environment block, or nullptr.
// The first one counts, as it is the one every C library's getenv returns.
inline const char* environmentValue(char* const* env, const char* name) {
  const std::size_t n = std::strlen(name);
  for (; env != nullptr && *env != nullptr; ++env) {
    const char* entry = *env;
    if (n > 0 && entry[0] != name[0]) continue;  // cheap reject of most entries
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return entry + n + 1;
  }
  return nullptr;
}

// Writes the lexically cleaned form of in[0, n) to out and returns its length.
// Runs of "/" become one, "." elements go, ".." takes the element before it
// (at the root it is dropped, at the start of a relative path it stays), and
// no "/" is left at the end; an empty result is ".". Purely textual: symbolic
// links are not consulted. `out` must hold max(n, 1) bytes; it is not
// NUL-terminated. The result is never longer than the input.
inline std::size_t cleanPath(const char* in, std::size_t n, char* out) {
  const bool rooted = n > 0 && in[0] == '/';
  std::size_t w = 0;       // bytes written
  std::size_t r = 0;       // bytes read
  std::size_t floor = 0;   // ".." never backs up past this point
  if (rooted) {
    out[w++] = '/';
    r = 1;
    floor = 1;
  }
  while (r < n) {
    if (in[r] == '/' || (in[r] == '.' && (r + 1 == n || in[r + 1] == '/'))) {
      ++r;  // an empty or "." element
    } else if (in[r] == '.' && in[r + 1] == '.' && (r + 2 == n || in[r + 2] == '/')) {
      r += 2;
      if (w > floor) {
        --w;
        while (w > floor && out[w] != '/') --w;
      } else if (!rooted) {
        if (w > 0) out[w++] = '/';
        out[w++] = '.';
        out[w++] = '.';
        floor = w;
      }
    } else {
      if (w != (rooted ? 1U : 0U)) out[w++] = '/';
      while (r < n && in[r] != '/') out[w++] = in[r++];
    }
  }
  if (w == 0) out[w++] = '.';
  return w;
}

// Whether cleanPath would return in[0, n) unchanged: no empty or "." element,
// no trailing "/", and ".." only as leading elements of a relative path.
// Looks at each element once, skipping through it with memchr: far cheaper
// than cleaning, and a PATH entry is usually clean already.
inline bool isCleanPath(const char* in, std::size_t n) {
  if (n == 0) return false;
  const bool rooted = in[0] == '/';
  bool leading = !rooted;  // still among a relative path's leading ".." elements
  for (std::size_t i = rooted ? 1 : 0; i < n;) {
    const auto* slash = static_cast<const char*>(std::memchr(in + i, '/', n - i));
    const std::size_t end = slash == nullptr ? n : static_cast<std::size_t>(slash - in);
    const std::size_t len = end - i;
    if (len == 0 || (len == 1 && in[i] == '.' && n > 1)) return false;  // "." alone is clean
    if (len == 2 && in[i] == '.' && in[i + 1] == '.') {
      if (!leading) return false;
    } else {
      leading = false;
    }
    if (end == n) return true;
    i = end + 1;
    if (i == n) return false;  // a trailing "/"
  }
  return true;  // only "/"
}

// Who is asking, for the mode-bit judgement.
struct Identity {
  uid_t euid = 0;
  gid_t egid = 0;
  bool dacOverride = false;     // holds CAP_DAC_OVERRIDE: counts as user 0
  const gid_t* groups = nullptr;  // supplementary groups
  std::size_t groupCount = 0;
};

// Whether the mode bits of a file owned by owner:group let `id` execute it.
// User 0 needs any execute bit; anyone else is judged by exactly one class.
inline bool executableByMode(mode_t mode, uid_t owner, gid_t group, const Identity& id) {
  if (id.euid == 0 || id.dacOverride) return (mode & 0111) != 0;
  if (id.euid == owner) return (mode & S_IXUSR) != 0;
  bool inGroup = id.egid == group;
  for (std::size_t i = 0; !inGroup && i < id.groupCount; ++i) inGroup = id.groups[i] == group;
  if (inGroup) return (mode & S_IXGRP) != 0;
  return (mode & S_IXOTH) != 0;
}

// The mode-bit judgement for this process. Only reached when the kernel
// refuses faccessat2, so it may take a few system calls of its own.
inline bool executableForThisProcess(const struct stat& st) {
  Identity id;
  id.euid = geteuid();
  id.egid = getegid();

  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return (st.st_mode & 0111) != 0;
  id.dacOverride = (caps[0].effective & (1U << CAP_DAC_OVERRIDE)) != 0;

  gid_t small[64];
  gid_t* groups = small;
  int count = getgroups(64, small);
  if (count < 0 && errno == EINVAL) {  // more than fit on the stack
    count = getgroups(0, nullptr);
    groups = count > 0 ? static_cast<gid_t*>(std::malloc(sizeof(gid_t) * static_cast<std::size_t>(count)))
                       : nullptr;
    count = groups != nullptr ? getgroups(count, groups) : -1;
  }
  const bool result = count < 0 ? (st.st_mode & 0111) != 0
                                : (id.groups = groups, id.groupCount = static_cast<std::size_t>(count),
                                   executableByMode(st.st_mode, st.st_uid, st.st_gid, id));
  if (groups != small) std::free(groups);
  return result;
}

// The executable test: the kernel's answer for the effective IDs, or the
// mode bits when faccessat2 is missing or filtered out (ENOSYS, EPERM).
inline bool isExecutable(const char* path, const struct stat& st) {
  if (syscall(SYS_faccessat2, AT_FDCWD, path, X_OK, AT_EACCESS) == 0) return true;
  if (errno != ENOSYS && errno != EPERM) return false;
  return executableForThisProcess(st);
}

// Looks `name` (no "/") up along `searchPath`, the value of PATH (nullptr when
// unset). Every ":"-separated entry counts, an empty one standing for ".".
// The first entry under which the cleaned path is an executable non-directory
// ends the walk: if that path is absolute it is the result, written
// NUL-terminated to found[0, cap) with its length returned; if it is relative
// the name is not found. Returns 0 when not found.
inline std::size_t lookPath(const char* name, const char* searchPath, char* found, std::size_t cap) {
  if (searchPath == nullptr || *searchPath == '\0') return 0;
  const std::size_t nameLen = std::strlen(name);

  // Scratch for one joined path and its cleaned form. Small, because every
  // fresh stack page costs a page fault; entries that do not fit (rare) get
  // one heap buffer sized for the longest of them.
  constexpr std::size_t kStack = 512;
  char stackJoined[kStack];
  char stackClean[kStack];
  char* joined = stackJoined;
  char* clean = stackClean;
  char* heap = nullptr;
  std::size_t room = kStack;

  std::size_t result = 0;
  for (const char* entry = searchPath;;) {
    const char* end = std::strchr(entry, ':');
    if (end == nullptr) end = entry + std::strlen(entry);
    const char* dir = entry == end ? "." : entry;
    const std::size_t dirLen = entry == end ? 1 : static_cast<std::size_t>(end - entry);

    const std::size_t need = dirLen + 1 + nameLen + 1;
    if (need > room) {
      std::size_t longest = need;
      for (const char* p = end; *p != '\0';) {  // size once for all later entries
        const char* e = std::strchr(p + 1, ':');
        if (e == nullptr) e = p + std::strlen(p);
        const std::size_t len = static_cast<std::size_t>(e - p) + 1 + nameLen + 1;
        if (len > longest) longest = len;
        p = e;
      }
      std::free(heap);
      heap = static_cast<char*>(std::malloc(2 * longest));
      if (heap == nullptr) break;  // cannot even form the path: not found
      joined = heap;
      clean = heap + longest;
      room = longest;
    }

    std::memcpy(joined, dir, dirLen);
    joined[dirLen] = '/';
    std::memcpy(joined + dirLen + 1, name, nameLen + 1);  // NUL included
    const char* path = joined;  // usually clean already, and then used as is
    std::size_t len = dirLen + 1 + nameLen;
    if (!isCleanPath(joined, len)) {
      len = cleanPath(joined, len, clean);
      clean[len] = '\0';
      path = clean;
    }

    struct stat st;  // filled by stat before any use
    if (stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && isExecutable(path, st)) {
      if (path[0] == '/' && len < cap) {
        std::memcpy(found, path, len);
        found[len] = '\0';
        result = len;
      }
      break;  // the first match decides, absolute or not
    }
    if (*end == '\0') break;
    entry = end + 1;
  }
  std::free(heap);
  return result;
}

}  // namespace quorvale
