// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The launcher's error value: nothing (success), a fixed text, or a failed
// system operation {word, path, error number} whose text is "WORD PATH: TEXT".
// Texts are rendered into caller-owned memory, so reporting an error never
// allocates and is safe after a child process exists.
#pragma once

#include "errtext.hpp"

#include <stddef.h>

namespace quorvale {

struct Error {
  const char* fixedText = nullptr;  // set for a fixed message
  const char* op = nullptr;         // set for a failed operation: "open", "fork/exec"
  const char* path = nullptr;       // the path the operation worked on
  int number = 0;                   // Linux error number

  static constexpr Error none() { return Error{}; }
  static constexpr Error fixed(const char* text) { return Error{text, nullptr, nullptr, 0}; }
  static constexpr Error system(const char* op, const char* path, int number) {
    return Error{nullptr, op, path, number};
  }
  // True for an error, false for none().
  explicit constexpr operator bool() const { return fixedText != nullptr || op != nullptr; }
};

// Appends bytes to a fixed buffer, silently dropping what does not fit.
class LineBuffer {
 public:
  LineBuffer(char* data, size_t cap) : data_(data), cap_(cap) {}

  void append(const char* s, size_t n) {
    for (size_t i = 0; i < n && len_ < cap_; ++i) data_[len_++] = s[i];
  }
  void append(const char* s) {
    while (*s != '\0' && len_ < cap_) data_[len_++] = *s++;
  }
  void append(char c) { append(&c, 1); }
  void appendDecimal(unsigned long v) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) append(digits[--n]);
  }
  [[nodiscard]] size_t size() const { return len_; }
  [[nodiscard]] const char* data() const { return data_; }

 private:
  char* data_;
  size_t cap_;
  size_t len_ = 0;
};

// The system's text for an error number, locale-independent.
inline void appendErrorText(LineBuffer& out, int number) {
  if (const char* text = errorTextOf(number)) {
    out.append(text);
    return;
  }
  out.append("errno ");
  if (number < 0) {
    out.append('-');
    out.appendDecimal(0UL - static_cast<unsigned long>(number));
  } else {
    out.appendDecimal(static_cast<unsigned long>(number));
  }
}

// The error's one line of text, without a line end.
inline void appendText(LineBuffer& out, const Error& e) {
  if (e.fixedText != nullptr) {
    out.append(e.fixedText);
    return;
  }
  out.append(e.op);
  out.append(' ');
  out.append(e.path);
  out.append(": ");
  appendErrorText(out, e.number);
}

}  // namespace quorvale
