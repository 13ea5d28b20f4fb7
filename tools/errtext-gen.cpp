// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Prints the cases of errorTextOf in build/src/errtext.hpp from this C
// library's untranslated error descriptions. Run once when the table is
// regenerated, on an architecture with the common numbering (1 to 132); the
// launcher itself never asks the C library for a message.
//   g++ -o /tmp/errtext-gen tools/errtext-gen.cpp && /tmp/errtext-gen
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

int main() {
  for (int n = 1; n <= 132; ++n) {
    if (n == 41 || n == 58) continue;  // reserved numbers: no text, "errno N" instead
    const char* name = strerrorname_np(n);
    std::string text = strerrordesc_np(n);
    if (n == 73) {
      text = "RFS specific error";  // keeps its capitals
    } else if (n == 116) {
      text = "stale NFS file handle";
    } else {
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    std::printf("    case %s: return \"%s\";\n", name, text.c_str());
  }
}
