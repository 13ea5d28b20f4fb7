// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Links to the machine's real programs (Debian's openers, browsers and the
// tools their scripts call) inside a sandbox, for the tests that drive them.
#pragma once

#include "launch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv {

// Links box/dirRel/name to the real program `name` of the test process's
// PATH, failing with the Debian package to install when it is absent.
inline void linkReal(const Sandbox& box, const std::string& dirRel, const std::string& name,
                     const std::string& package) {
  const std::string real = findOnPath(name);
  ASSERT_FALSE(real.empty()) << name << " is not installed (not found on this test's PATH). "
                             << ".ci/run installs it; by hand: "
                             << "apt-get install --no-install-recommends " << package;
  box.dir(dirRel);
  box.symlink(dirRel + "/" + name, real);
}

}  // namespace qv
