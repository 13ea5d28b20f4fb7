// Prints the body of build/src/errtext.hpp from this C library's untranslated
// error descriptions. Run once when the table is regenerated; the launcher
// itself never asks the C library for a message.
//   g++ -o /tmp/errtext-gen tools/errtext-gen.cpp && /tmp/errtext-gen
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

int main() {
  std::printf("    {0, nullptr},  // 0\n");
  for (int n = 1; n <= 132; ++n) {
    const char* name = strerrorname_np(n);
    if (n == 41 || n == 58) {  // reserved numbers: no text, "errno N" instead
      std::printf("    {0, nullptr},  // %d\n", n);
      continue;
    }
    std::string text = strerrordesc_np(n);
    if (n == 73) {
      text = "RFS specific error";  // keeps its capitals
    } else if (n == 116) {
      text = "stale NFS file handle";
    } else {
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    std::printf("    {%s, \"%s\"},\n", name, text.c_str());
  }
}
