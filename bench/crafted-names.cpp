// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Prints N environment names, one a line, for bench/environ.sh: crafted to
// collide in a table of names hashed with FNV-1a (the tests' generator), or
// with "ordinary" as the second argument, names of the same lengths that
// differ early.
//
//   crafted-names N [ordinary]
#include "../tests/support/fnv_collisions.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crafted-names N [ordinary]\n");
    return 2;
  }
  const std::size_t n = std::strtoul(argv[1], nullptr, 10);
  const bool ordinary = argc > 2 && std::strcmp(argv[2], "ordinary") == 0;
  const std::vector<std::string> names = qv::collidingNames(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!ordinary) {
      std::printf("%s\n", names[i].c_str());
      continue;
    }
    const std::string digits = std::to_string(i);  // "R", zeros, digits: the crafted name's length
    std::string name(names[i].size() > digits.size() ? names[i].size() - digits.size() : 1, '0');
    name[0] = 'R';
    std::printf("%s%s\n", name.c_str(), digits.c_str());
  }
  return 0;
}
