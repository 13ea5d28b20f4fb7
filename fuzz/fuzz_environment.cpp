// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Fuzzes the environment filter and the first-occurrence lookup. The input is
// an environment block, one entry per line; both are compared with a plain
// std::set model: order kept, first of each name kept, later repeats and
// empty entries dropped, entries without "=" always kept.
#include "environ.hpp"
#include "lookpath.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::vector<std::string>& entries) {
  std::fprintf(stderr, "environment: %s\n  entries:", what);
  for (const std::string& e : entries) std::fprintf(stderr, " \"%s\"", e.c_str());
  std::fputc('\n', stderr);
  std::abort();
}

// The name of an entry, or nothing when it has no "=".
bool nameOf(const std::string& entry, std::string& name) {
  const std::size_t eq = entry.find('=');
  if (eq == std::string::npos) return false;
  name = entry.substr(0, eq);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Entries are C strings: a NUL byte ends the entry it falls in.
  std::vector<std::string> entries;
  std::string current;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      entries.push_back(current.c_str());
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  const std::size_t n = entries.size();

  std::vector<char*> env;
  for (std::string& e : entries) env.push_back(e.data());
  env.push_back(nullptr);

  // Exactly the promised room, so that an overrun is caught by the sanitizer.
  const std::unique_ptr<char*[]> out(new char*[n + 1]);
  const std::unique_ptr<std::uint32_t[]> scratch(new std::uint32_t[2 * n]);
  const std::size_t kept = quorvale::filterEnvironment(env.data(), n, out.get(), scratch.get());

  std::vector<char*> expected;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < n; ++i) {
    std::string name;
    if (entries[i].empty()) continue;
    if (nameOf(entries[i], name) && !seen.insert(name).second) continue;
    expected.push_back(env[i]);  // the very same string, not a copy
  }
  if (kept != expected.size()) fail("kept count differs from the model", entries);
  for (std::size_t i = 0; i < kept; ++i) {
    if (out[i] != expected[i]) fail("kept entries differ from the model", entries);
  }
  if (out[kept] != nullptr) fail("result not terminated", entries);

  // The first line's name (up to its "=") is looked up in the whole block.
  std::string query = entries[0].substr(0, entries[0].find('='));
  const char* value = quorvale::environmentValue(env.data(), query.c_str());
  const char* model = nullptr;
  for (std::size_t i = 0; i < n && model == nullptr; ++i) {
    std::string name;
    if (nameOf(entries[i], name) && name == query) model = env[i] + name.size() + 1;
  }
  if (value != model) fail("environmentValue differs from the first occurrence", entries);
  return 0;
}
