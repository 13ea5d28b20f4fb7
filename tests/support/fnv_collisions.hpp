// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Environment names crafted to collide in a table of names hashed with
// 64-bit FNV-1a over the name's bytes, the slot taken from the low bits: the
// input that would make a hash-set filter of the environment slow. The
// launcher's filter sorts instead; the black-box test and bench/environ.sh
// feed it these names to show that it is as fast on them as on ordinary
// ones.
//
// The low k bits of an FNV-1a state depend only on the low k bits of the
// state before and on the byte added (xor, then a product modulo 2^64). So
// blocks of bytes that lead from one state to states equal in their low k
// bits keep them equal whatever follows. Each round takes, among all
// four-byte blocks, the largest group that meets in the low 20 bits; m
// rounds of groups of g blocks give g^m names of equal length, all on the
// same slot of any table of up to 2^20 slots (a table for 100,000 names at
// most half full has 2^18). The names stay short, so that a quadratic cost
// would show in comparisons rather than in memory traffic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

inline constexpr std::uint64_t fnvOffsetBasis = 14695981039346656037ULL;
inline constexpr std::uint64_t fnvPrime = 1099511628211ULL;
inline constexpr int collidingBits = 20;

inline std::uint64_t fnv1a(std::uint64_t h, const std::string& bytes) {
  for (const unsigned char c : bytes) h = (h ^ c) * fnvPrime;
  return h;
}

// n distinct names (no "=", no NUL), "Q" and then letters, digits and "_",
// whose FNV-1a hashes agree in their low `collidingBits` bits. Deterministic.
inline std::vector<std::string> collidingNames(std::size_t n) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  constexpr std::uint64_t mask = (std::uint64_t{1} << collidingBits) - 1;
  // Calls visit(slot, block) for every four-byte block from `state`,
  // extending the state byte by byte: 63^4 blocks, mostly one step each.
  auto forEachBlock = [&](std::uint64_t state, auto visit) {
    std::string b(4, ' ');
    for (const char c0 : alphabet) {
      b[0] = c0;
      const std::uint64_t h0 = (state ^ static_cast<unsigned char>(c0)) * fnvPrime;
      for (const char c1 : alphabet) {
        b[1] = c1;
        const std::uint64_t h1 = (h0 ^ static_cast<unsigned char>(c1)) * fnvPrime;
        for (const char c2 : alphabet) {
          b[2] = c2;
          const std::uint64_t h2 = (h1 ^ static_cast<unsigned char>(c2)) * fnvPrime;
          for (const char c3 : alphabet) {
            b[3] = c3;
            visit(static_cast<std::size_t>(((h2 ^ static_cast<unsigned char>(c3)) * fnvPrime) & mask), b);
          }
        }
      }
    }
  };

  const std::string prefix = "Q";
  std::uint64_t state = fnv1a(fnvOffsetBasis, prefix);
  std::vector<std::vector<std::string>> rounds;
  std::vector<std::uint16_t> count(std::size_t{1} << collidingBits);
  for (std::size_t reach = 1; reach < n;) {
    std::fill(count.begin(), count.end(), 0);
    forEachBlock(state, [&](std::size_t slot, const std::string&) { ++count[slot]; });
    const auto best = static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin());
    std::vector<std::string> group;
    forEachBlock(state, [&](std::size_t slot, const std::string& b) {
      if (slot == best) group.push_back(b);
    });
    state = fnv1a(state, group.front());
    reach *= group.size();
    rounds.push_back(std::move(group));
  }

  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = prefix;
    for (std::size_t r = 0, rest = i; r < rounds.size(); rest /= rounds[r].size(), ++r) {
      name += rounds[r][rest % rounds[r].size()];
    }
    names.push_back(std::move(name));
  }
  const std::uint64_t slot = fnv1a(fnvOffsetBasis, names.front()) & mask;
  for (const std::string& name : names) {
    if ((fnv1a(fnvOffsetBasis, name) & mask) != slot) {
      throw std::logic_error("crafted name does not collide: " + name);
    }
  }
  return names;
}

}  // namespace qv
