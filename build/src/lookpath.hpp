// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Finding a command along the search path: reading PATH from an environment
// block, lexical path cleaning, and the kernel's executable test with a
// mode-bit fallback for systems that refuse faccessat2.
//
// Nothing here allocates: a candidate path is formed in the caller's result
// buffer, so memory pressure can never make the walk pass over an entry.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/capability.h>

#ifndef SYS_faccessat2
#error "the C library's headers predate faccessat2 (Linux 5.8): build against newer kernel headers"
#endif

namespace quorvale {

// A 32-bit build without 64-bit file offsets would see EOVERFLOW from stat()
// for a large opener or a large inode number, and take a present file for
// a missing one.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

// Value of the first entry named `name` in an environment block, or nullptr.
// The first one counts, as it is the one every C library's getenv returns.
inline const char* environmentValue(char* const* env, const char* name) {
  const size_t n = strlen(name);
  for (; env != nullptr && *env != nullptr; ++env) {
    const char* entry = *env;
    if (n > 0 && entry[0] != name[0]) continue;  // cheap reject of most entries
    if (strncmp(entry, name, n) == 0 && entry[n] == '=') return entry + n + 1;
  }
  return nullptr;
}

// Writes the lexically cleaned form of in[0, n) to out[0, cap) and returns
// its length, or 0 when the cleaned form needs more than cap bytes. Runs of
// "/" become one, "." elements go, ".." takes the element before it (at the
// root it is dropped, at the start of a relative path it stays), and no "/"
// is left at the end; an empty result is ".". Purely textual: symbolic links
// are not consulted. The result is never longer than the input, so a cap of
// max(n, 1) always suffices; `out` is not NUL-terminated.
//
// With a smaller cap the cleaning still needs no memory beyond out: elements
// that do not fit can only ever sit at the end, where a later ".." takes the
// last of them back, so counting them is enough.
inline size_t cleanPath(const char* in, size_t n, char* out, size_t cap) {
  const bool rooted = n > 0 && in[0] == '/';
  size_t w = 0;       // bytes written
  size_t r = 0;       // bytes read
  size_t floor = 0;   // ".." never backs up past this point
  size_t hidden = 0;  // elements past the end of out, not written
  if (rooted) {
    if (cap == 0) return 0;
    out[w++] = '/';
    r = 1;
    floor = 1;
  }
  while (r < n) {
    if (in[r] == '/' || (in[r] == '.' && (r + 1 == n || in[r + 1] == '/'))) {
      ++r;  // an empty or "." element
    } else if (in[r] == '.' && in[r + 1] == '.' && (r + 2 == n || in[r + 2] == '/')) {
      r += 2;
      if (hidden > 0) {
        --hidden;
      } else if (w > floor) {
        --w;
        while (w > floor && out[w] != '/') --w;
      } else if (!rooted) {
        if (w + (w > 0 ? 3 : 2) > cap) return 0;  // a leading ".." stays for good
        if (w > 0) out[w++] = '/';
        out[w++] = '.';
        out[w++] = '.';
        floor = w;
      }
    } else {
      size_t end = r;
      while (end < n && in[end] != '/') ++end;
      const size_t separator = w != (rooted ? 1U : 0U) ? 1 : 0;
      if (hidden > 0 || w + separator + (end - r) > cap) {
        ++hidden;
        r = end;
        continue;
      }
      if (separator != 0) out[w++] = '/';
      while (r < end) out[w++] = in[r++];
    }
  }
  if (hidden > 0) return 0;
  if (w == 0) {
    if (cap == 0) return 0;
    out[w++] = '.';
  }
  return w;
}

inline size_t cleanPath(const char* in, size_t n, char* out) { return cleanPath(in, n, out, n > 0 ? n : 1); }

// Whether cleanPath would return in[0, n) unchanged: no empty or "." element,
// no trailing "/", and ".." only as leading elements of a relative path.
// Looks at each element once, skipping through it with memchr: far cheaper
// than cleaning, and a PATH entry is usually clean already.
inline bool isCleanPath(const char* in, size_t n) {
  if (n == 0) return false;
  const bool rooted = in[0] == '/';
  bool leading = !rooted;  // still among a relative path's leading ".." elements
  for (size_t i = rooted ? 1 : 0; i < n;) {
    const auto* slash = static_cast<const char*>(memchr(in + i, '/', n - i));
    const size_t end = slash == nullptr ? n : static_cast<size_t>(slash - in);
    const size_t len = end - i;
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

// Writes the cleaned form of dir[0, dirLen) + "/" + name, NUL-terminated, to
// out[0, cap) and returns its length, or 0 when it does not fit. An empty
// dir stands for ".". `name` is a plain file name (no "/", not "." or ".."),
// so cleaning the directory alone and appending the name gives the same.
inline size_t joinPath(const char* dir, size_t dirLen, const char* name, size_t nameLen, char* out,
                       size_t cap) {
  if (dirLen == 0) {
    dir = ".";
    dirLen = 1;
  }
  if (cap < nameLen + 2) return 0;
  const size_t room = cap - nameLen - 2;  // what the directory may take: "/", name and NUL follow
  size_t len = dirLen;
  if (dirLen <= room && isCleanPath(dir, dirLen)) {  // the usual case: copied as it is
    memcpy(out, dir, dirLen);
  } else if ((len = cleanPath(dir, dirLen, out, room)) == 0) {
    return 0;
  }
  if (len == 1 && out[0] == '.') {
    len = 0;  // "./name" cleans to "name"
  } else if (len != 1 || out[0] != '/') {
    out[len++] = '/';
  }
  memcpy(out + len, name, nameLen + 1);  // NUL included
  return len + nameLen;
}

// Who is asking, for the mode-bit judgement.
struct Identity {
  uid_t euid = 0;
  gid_t egid = 0;
  bool dacOverride = false;       // holds CAP_DAC_OVERRIDE in its effective set
  const gid_t* groups = nullptr;  // supplementary groups
  size_t groupCount = 0;
};

// Whether the mode bits of a file owned by owner:group let `id` execute it.
// A process holding CAP_DAC_OVERRIDE needs any execute bit; any other is
// judged by exactly one class. The kernel grants that to the capability, not
// to user 0: user 0 without it (dropped by a sandbox) is judged by the class
// bits like anyone else.
inline bool executableByMode(mode_t mode, uid_t owner, gid_t group, const Identity& id) {
  if (id.dacOverride) return (mode & 0111) != 0;
  if (id.euid == owner) return (mode & S_IXUSR) != 0;
  bool inGroup = id.egid == group;
  for (size_t i = 0; !inGroup && i < id.groupCount; ++i) inGroup = id.groups[i] == group;
  if (inGroup) return (mode & S_IXGRP) != 0;
  return (mode & S_IXOTH) != 0;
}

// The mode-bit judgement for this process. Only reached when the kernel
// refuses faccessat2, so it may take a few system calls of its own. The group
// list is sized by asking the kernel (C libraries disagree on NGROUPS_MAX,
// musl says 32; the kernel allows 65,536, 256 KiB) and gets pages of its own,
// only here: static room for it would count against the data limit of every
// run, touched or not, and a launcher under a tight limit would be killed at
// exec. When the list or its pages cannot be had, the groups cannot be
// judged, and any execute bit counts.
inline bool executableForThisProcess(const struct stat& st) {
  const bool anyExecuteBit = (st.st_mode & 0111) != 0;
  Identity id;
  id.euid = geteuid();
  id.egid = getegid();

  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return anyExecuteBit;
  id.dacOverride = (caps[0].effective & (1U << CAP_DAC_OVERRIDE)) != 0;

  const int count = getgroups(0, nullptr);
  if (count < 0) return anyExecuteBit;
  if (count == 0) return executableByMode(st.st_mode, st.st_uid, st.st_gid, id);
  const size_t bytes = static_cast<size_t>(count) * sizeof(gid_t);
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return anyExecuteBit;
  auto* groups = static_cast<gid_t*>(pages);
  // Only this process can change its own list, so it still fits.
  const int got = getgroups(count, groups);
  bool executable = anyExecuteBit;
  if (got >= 0) {
    id.groups = groups;
    id.groupCount = static_cast<size_t>(got);
    executable = executableByMode(st.st_mode, st.st_uid, st.st_gid, id);
  }
  munmap(pages, bytes);  // if refused, the pages stay until the exit: nothing better to do
  return executable;
}

// The executable test: the kernel's answer for the effective IDs, or the
// mode bits when faccessat2 is missing or filtered out (ENOSYS, EPERM).
inline bool isExecutable(const char* path, const struct stat& st) {
  if (syscall(SYS_faccessat2, AT_FDCWD, path, X_OK, AT_EACCESS) == 0) return true;
  if (errno != ENOSYS && errno != EPERM) return false;
  return executableForThisProcess(st);
}

// Looks `name` (a plain file name) up along `searchPath`, the value of PATH
// (nullptr when unset). Every ":"-separated entry counts, an empty one
// standing for ".". The first entry under which the cleaned path is an
// executable non-directory ends the walk: if that path is absolute it is the
// result, NUL-terminated in found[0, cap) with its length returned; if it is
// relative the name is not found. Returns 0 when not found.
//
// found[0, cap) is also where each candidate path is formed. With cap at
// least PATH_MAX, a path that does not fit is one the kernel would refuse as
// too long anyway: no match either way.
inline size_t lookPath(const char* name, const char* searchPath, char* found, size_t cap) {
  if (searchPath == nullptr || *searchPath == '\0') return 0;
  const size_t nameLen = strlen(name);
  for (const char* entry = searchPath;;) {
    const char* end = strchr(entry, ':');
    if (end == nullptr) end = entry + strlen(entry);
    const size_t len = joinPath(entry, static_cast<size_t>(end - entry), name, nameLen, found, cap);
    struct stat st;  // filled by stat before any use
    if (len != 0 && stat(found, &st) == 0 && !S_ISDIR(st.st_mode) && isExecutable(found, st)) {
      return found[0] == '/' ? len : 0;  // the first match decides, absolute or not
    }
    if (*end == '\0') return 0;
    entry = end + 1;
  }
}

}  // namespace quorvale
