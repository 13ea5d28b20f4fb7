// The environment handed to the opener: order kept, empty entries dropped,
// the first entry of each name kept, entries without "=" always kept.
#include "environ.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> filtered(const std::vector<std::string>& input) {
  std::vector<std::string> storage = input;
  std::vector<char*> env;
  for (std::string& s : storage) env.push_back(s.data());
  env.push_back(nullptr);
  const quorvale::ChildEnvironment child(env.data());
  std::vector<std::string> out;
  for (char* const* p = child.entries(); *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

TEST(ChildEnvironment, FiltersAsSpecifiedByCase) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    V in;
    V out;
  } cases[] = {
      {"empty environment", {}, {}},
      {"kept as is", {"A=1", "B=2"}, {"A=1", "B=2"}},
      {"empty entries dropped", {"", "A=1", "", "B="}, {"A=1", "B="}},
      {"first of a name kept, at its place", {"PATH=/a", "X=1", "PATH=/b", "Y=2"}, {"PATH=/a", "X=1", "Y=2"}},
      {"names compared exactly, case included", {"path=/a", "PATH=/b", "PATH2=/c"}, {"path=/a", "PATH=/b", "PATH2=/c"}},
      {"name ends at the first =", {"A=b=c", "A=d", "A==e"}, {"A=b=c"}},
      {"empty name is a name", {"=x", "=y", "A=1"}, {"=x", "A=1"}},
      {"entries without = kept, every one", {"FOO", "FOO", "FOO=1", "FOO"}, {"FOO", "FOO", "FOO=1", "FOO"}},
      {"bytes that are not UTF-8", {"\xff=1", "\xff=2", "\xfe=3"}, {"\xff=1", "\xfe=3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.what;
}

TEST(ChildEnvironment, LargeEnvironmentsKeepTheFirstOfEachName) {
  // Past the inline capacity, with half the entries repeating earlier names.
  std::vector<std::string> in;
  std::vector<std::string> expected;
  auto entry = [](int name, const char* value) {
    std::string s = std::to_string(name);
    s.insert(0, 1, 'V');
    return s.append(value);
  };
  for (int i = 0; i < 20000; ++i) {
    in.push_back(entry(i, "=first"));
    expected.push_back(in.back());
    in.push_back(entry(i / 2, "=again"));
  }
  EXPECT_EQ(filtered(in), expected);
}

}  // namespace
