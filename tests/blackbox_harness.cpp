// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The harness's own safety: a sandbox holds links to the machine's real
// programs and the suite runs as root, so a write or copy that followed a link
// or replaced a file could overwrite a system program. Every write of the
// Sandbox refuses that and throws; whatever the name points at keeps its bytes.
#include "launch.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using qv::Sandbox;

// The way from the sandbox `box` to the sandbox `decoys` beside it, by "..".
std::string up(const Sandbox& decoys) {
  return "../" + std::filesystem::path(decoys.root()).filename().string();
}

TEST(Harness, SandboxWritesRefuseLinksAndExistingFiles) {
  struct Case {
    const char* what;
    // Plants the trap in `box`, pointing at what lives in `decoys`.
    std::function<void(const Sandbox& box, const Sandbox& decoys)> plant;
    std::function<void(const Sandbox& box, const Sandbox& decoys)> write;
  };
  const Case cases[] = {
      {"opener named by a link to a file",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin/xdg-open", decoys.path("file")); },
       [](const Sandbox& box, const Sandbox&) { box.opener("bin", "xdg-open"); }},
      {"file named by a link to a file",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin/xdg-open", decoys.path("file")); },
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "written"); }},
      {"file named by a dangling link",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin/xdg-open", decoys.path("dir/new")); },
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "written"); }},
      {"file over an existing file",
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "first"); },
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "second"); }},
      {"opener over an existing file",
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "first"); },
       [](const Sandbox& box, const Sandbox&) { box.opener("bin", "xdg-open"); }},
      {"link over an existing link",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin/xdg-open", decoys.path("file")); },
       [](const Sandbox& box, const Sandbox&) { box.symlink("bin/xdg-open", "/nonexistent"); }},
      {"file below a linked directory",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin", decoys.path("dir")); },
       [](const Sandbox& box, const Sandbox&) { box.file("bin/xdg-open", "written"); }},
      {"opener below a linked directory",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin", decoys.path("dir")); },
       [](const Sandbox& box, const Sandbox&) { box.opener("bin", "xdg-open"); }},
      {"directory below a linked directory",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin", decoys.path("dir")); },
       [](const Sandbox& box, const Sandbox&) { box.dir("bin/sub"); }},
      {"link below a linked directory",
       [](const Sandbox& box, const Sandbox& decoys) { box.symlink("bin", decoys.path("dir")); },
       [](const Sandbox& box, const Sandbox&) { box.symlink("bin/xdg-open", "/nonexistent"); }},
      {"file beside the sandbox by ..",
       [](const Sandbox&, const Sandbox&) {},
       [](const Sandbox& box, const Sandbox& decoys) { box.file("bin/../" + up(decoys) + "/dir/x", "written"); }},
      {"directory beside the sandbox by ..",
       [](const Sandbox&, const Sandbox&) {},
       [](const Sandbox& box, const Sandbox& decoys) { box.dir(up(decoys) + "/dir/x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox decoys;
    const std::string file = decoys.file("file", "decoy bytes\n", 0755);
    const std::string dir = decoys.dir("dir");
    Sandbox box;
    c.plant(box, decoys);
    const std::string linkBefore = std::filesystem::is_symlink(box.path("bin/xdg-open"))
                                       ? std::filesystem::read_symlink(box.path("bin/xdg-open")).string()
                                       : "";
    const std::string bytesBefore =
        std::filesystem::is_regular_file(box.path("bin/xdg-open")) ? qv::readFile(box.path("bin/xdg-open")) : "";

    // Loudly: an exception that names the place in the sandbox.
    std::string refusal;
    try {
      c.write(box, decoys);
    } catch (const std::runtime_error& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(box.root()), std::string::npos) << "refusal: \"" << refusal << "\"";

    // Compared as a whole: the message must not quote a copied binary.
    const std::string after = qv::readFile(file);
    EXPECT_TRUE(after == "decoy bytes\n") << "the decoy now holds " << after.size() << " other bytes";
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755U);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << dir << " was written into";
    if (!linkBefore.empty()) {
      EXPECT_EQ(std::filesystem::read_symlink(box.path("bin/xdg-open")).string(), linkBefore);
    } else if (!bytesBefore.empty()) {
      const std::string now = qv::readFile(box.path("bin/xdg-open"));
      EXPECT_TRUE(now == bytesBefore) << "the file now holds " << now.size() << " other bytes";
    }
  }
}

}  // namespace
