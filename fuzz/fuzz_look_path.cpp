// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Fuzzes the PATH walk over a real directory tree. Each input first lays out
// a small tree (directories, files of various modes, directories and links
// named like the command, dangling and looping links) in a scratch directory,
// which is the working directory while the input runs, then gives a PATH
// value in which "@" stands for the scratch directory's absolute path and "*"
// for 1 KiB of "/.". The result is compared with a model that splits, joins
// and cleans with plain strings and asks stat and faccessat about each
// candidate in turn.
#include "lookpath.hpp"
#include "model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "x";

// Directory slots, parents before children; slot 0 is the scratch root.
constexpr const char* kDirs[] = {".", "a", "b", "a/c", "b/c", "a/c/d"};
constexpr std::size_t kDirCount = sizeof kDirs / sizeof *kDirs;
constexpr mode_t kModes[] = {0644, 0755, 0700, 0070, 0007, 0100, 0010, 0001, 0000, 04755, 0600, 0111};
constexpr std::size_t kLayoutBytes = 1 + (kDirCount - 1) + kDirCount;

std::string root;  // absolute path of the scratch directory, the working directory of each input
int home = -1;     // the fuzzer's own working directory: its corpus paths may be relative to it

[[noreturn]] void fail(const char* what, const std::string& value, const std::string& want,
                       const std::string& got) {
  std::fprintf(stderr, "lookPath: %s\n  PATH:  \"%s\"\n  model: \"%s\"\n  real:  \"%s\"\n", what,
               value.c_str(), want.c_str(), got.c_str());
  std::abort();
}

std::string slotPath(std::size_t slot) { return std::string(kDirs[slot % kDirCount]); }

// Whether every element of `dir` (relative to the scratch root) is a real
// directory, not a link. Nothing is ever created through a link: a link to
// ".." would otherwise let the tree grow outside the scratch directory.
bool insideTree(const std::string& dir) {
  for (std::size_t end = 0; end != std::string::npos;) {
    end = dir.find('/', end + 1);
    struct stat st {};
    if (lstat(dir.substr(0, end).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Lays out the tree that `layout` describes. A child under a slot that ended
// up a file or a link simply does not appear.
void buildTree(const std::uint8_t* layout) {
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ignored))
    fs::remove_all(e.path(), ignored);

  for (std::size_t i = 1; i < kDirCount; ++i) {
    const std::uint8_t b = layout[i];
    const std::string path = slotPath(i);
    if (!insideTree(parentOf(path))) continue;
    switch (b % 5) {
      case 0:
        break;
      case 1:
        mkdir(path.c_str(), 0755);
        break;
      case 2:
        symlink((root + "/" + slotPath(b / 5)).c_str(), path.c_str());
        break;  // absolute
      case 3:
        close(open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0755));
        break;
      case 4:
        symlink(b & 0x80 ? ".." : ".", path.c_str());
        break;  // relative, loops back
    }
  }
  for (std::size_t i = 0; i < kDirCount; ++i) {
    const std::uint8_t b = layout[kDirCount + i];
    const std::string path = slotPath(i) + "/" + kName;
    if (!insideTree(slotPath(i))) continue;
    switch (b % 6) {
      case 0:
        break;
      case 1: {
        const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
          fchmod(fd, kModes[(b / 6) % (sizeof kModes / sizeof *kModes)]);
          close(fd);
        }
        break;
      }
      case 2:
        mkdir(path.c_str(), b & 0x80 ? 0755 : 0644);
        break;
      case 3:
        symlink((root + "/" + slotPath(b / 6) + "/" + kName).c_str(), path.c_str());
        break;
      case 4:
        symlink("missing", path.c_str());
        break;
      case 5:
        symlink(kName, path.c_str());
        break;  // points at itself
    }
  }
}

// The walk, one candidate at a time, with nothing shared with the real code.
std::string modelLookPath(const std::string& value, std::size_t cap) {
  if (value.empty()) return {};
  for (const std::string& entry : model::splitPath(value)) {
    const std::string candidate = model::cleanPath((entry.empty() ? "." : entry) + "/" + kName);
    if (candidate.size() >= cap) continue;  // no room to even form it: no match
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) continue;
    if (candidate.front() != '/') return {};
    return candidate;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz_look_path.XXXXXX";
  home = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || mkdtemp(dir) == nullptr) {
    std::perror("scratch directory");
    std::abort();
  }
  root = dir;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(root.c_str()) != 0) std::abort();
  std::uint8_t layout[kLayoutBytes] = {};
  for (std::size_t i = 0; i < kLayoutBytes && i < size; ++i) layout[i] = data[i];
  buildTree(layout);

  // Mostly a full-size result buffer; now and then one too small to hold it.
  const std::size_t cap = layout[0] < 0xf0 ? PATH_MAX : layout[0] - 0xf0;

  std::string value;
  for (std::size_t i = kLayoutBytes; i < size && data[i] != '\0'; ++i) {
    if (data[i] == '@') {
      value += root;
    } else if (data[i] == '*') {
      for (int k = 0; k < 512; ++k) value += "/.";  // cheap length: entries past the stack buffers
    } else {
      value += static_cast<char>(data[i]);
    }
  }

  const std::string want = modelLookPath(value, cap);
  const std::unique_ptr<char[]> found(new char[cap == 0 ? 1 : cap]);
  const std::size_t len = quorvale::lookPath(kName, size == 0 ? nullptr : value.c_str(), found.get(), cap);
  // Back home before judging, so that a failing input is saved where asked.
  if (fchdir(home) != 0) std::abort();
  const std::string got = len == 0 ? std::string() : std::string(found.get(), len);
  if (got != want) fail("differs from the model", value, want, got);
  if (len != 0 && found[len] != '\0') fail("result not NUL-terminated", value, want, got);
  return 0;
}
