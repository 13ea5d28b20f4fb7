// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Fuzzes lexical path cleaning: any byte string, compared with the stack
// model and held to the properties a clean path must have on its own.
#include "lookpath.hpp"
#include "model.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view in, std::string_view out) {
  std::fprintf(stderr, "cleanPath: %s\n  input:  \"%.*s\"\n  result: \"%.*s\"\n", what,
               static_cast<int>(in.size()), in.data(), static_cast<int>(out.size()), out.data());
  std::abort();
}

// Calls the real cleaner with an output buffer of exactly the promised size,
// so that any byte written past it is caught by the address sanitizer.
std::string clean(std::string_view in) {
  const std::size_t cap = in.empty() ? 1 : in.size();
  const std::unique_ptr<char[]> out(new char[cap]);
  const std::size_t len = quorvale::cleanPath(in.data(), in.size(), out.get());
  if (len == 0 || len > cap) fail("length outside 1..max(n,1)", in, {});
  return {out.get(), len};
}

// The shape of a clean path, judged without any cleaner.
void checkShape(std::string_view in, std::string_view out) {
  const bool rooted = !in.empty() && in.front() == '/';
  if ((out.front() == '/') != rooted) fail("rootedness changed", in, out);
  if (out.find("//") != std::string_view::npos) fail("contains //", in, out);
  if (out.size() > 1 && out.back() == '/') fail("trailing /", in, out);
  if (out == ".") return;
  bool leading = true;  // still inside the run of ".." that opens a relative path
  std::size_t start = rooted ? 1 : 0;
  while (start < out.size()) {
    std::size_t stop = out.find('/', start);
    if (stop == std::string_view::npos) stop = out.size();
    const std::string_view element = out.substr(start, stop - start);
    if (element == ".") fail("keeps a . element", in, out);
    if (element == "..") {
      if (rooted || !leading) fail(".. after a real element or under the root", in, out);
    } else {
      leading = false;
    }
    start = stop + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = clean(in);
  checkShape(in, out);
  if (out != model::cleanPath(in)) fail("differs from the model", in, out);
  if (clean(out) != out) fail("not idempotent", in, out);
  // With room for exactly the result it comes out the same; with a byte less
  // it is refused, however long the path grows on the way.
  const std::unique_ptr<char[]> exact(new char[out.size()]);
  const std::size_t len = quorvale::cleanPath(in.data(), in.size(), exact.get(), out.size());
  if (std::string_view(exact.get(), len) != out) fail("differs with exactly enough room", in, out);
  if (quorvale::cleanPath(in.data(), in.size(), exact.get(), out.size() - 1) != 0) {
    fail("fits in less room than its length", in, out);
  }
  // The fast path's test must say "clean" exactly when cleaning changes nothing.
  if (quorvale::isCleanPath(in.data(), in.size()) != (out == in)) fail("isCleanPath disagrees", in, out);
  return 0;
}
