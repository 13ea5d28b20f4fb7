// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Plain reference models of the launcher's pure pieces, written for clarity
// rather than speed: the fuzz targets compare the real code against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace model {

// Lexical cleaning as a stack of elements: split at "/", drop empty and "."
// elements, let ".." pop a real element (never the root, never an earlier
// "..") and keep it only where a relative path has nothing left to pop.
inline std::string cleanPath(std::string_view in) {
  const bool rooted = !in.empty() && in.front() == '/';
  std::vector<std::string_view> stack;
  std::size_t start = 0;
  while (start <= in.size()) {
    std::size_t stop = in.find('/', start);
    if (stop == std::string_view::npos) stop = in.size();
    const std::string_view element = in.substr(start, stop - start);
    start = stop + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!rooted) {
        stack.push_back(element);
      }
      continue;
    }
    stack.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) out += '/';
    out += stack[i];
  }
  return out.empty() ? "." : out;
}

// The ":"-separated entries of a PATH value, empty ones included.
inline std::vector<std::string> splitPath(std::string_view value) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t stop = value.find(':', start);
    entries.emplace_back(value.substr(start, stop == std::string_view::npos ? value.npos : stop - start));
    if (stop == std::string_view::npos) return entries;
    start = stop + 1;
  }
}

}  // namespace model
