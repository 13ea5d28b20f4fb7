// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// A real browser asks for the home page. The launcher starts Debian's
// firefox-esr and chromium, directly and through the real xdg-open, gio and
// sensible-browser, and the proof is the browser's own request: the launcher
// hands its environment on, so proxy variables naming a loopback listener
// make the browser announce the page with "CONNECT host:443" there, without
// any network. The listener answers 502 and the browser is ended as soon as
// the request has come.
//
// Firefox runs headless (MOZ_HEADLESS=1). Chromium needs a display, and as
// root it refuses to start without --no-sandbox, which no opener passes: it
// runs as nobody on an Xvfb display that xvfb-run holds around this whole
// test process (see main), outside the processes the harness reaps and
// kills. The display admits only clients holding its cookie: each case that
// uses it gets a copy of the cookie file in its own home. One case runs
// chromium as root and shows the refusal.
//
// Each case gets a fresh home (profile, caches) and private temporary
// directories (TMPDIR, TMP, TEMP, XDG_RUNTIME_DIR) inside its sandbox,
// removed at the end, and a PATH of its own: a directory with a link to the
// opener under test (or to the browser under its candidate name) and one with
// the few tools the scripts on the way call, so that no other candidate and
// nothing else of /usr/bin takes part. What a browser leaves in those
// temporary directories is looked at; the machine's shared /tmp and /dev/shm
// are not, since anything else running there may use the same names. The
// times to the request are written to the build's realbrowser-figures.txt,
// one line a case.
//
// .ci/run installs firefox-esr, chromium, xvfb and xauth with the openers;
// these tests install nothing and fail with a clear message when one is
// missing.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"
#include "realpeer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QUORVALE_REALBROWSER_FIGURES
#define QUORVALE_REALBROWSER_FIGURES "realbrowser-figures.txt"
#endif
#ifndef QUORVALE_SOURCE_DIR
#error "QUORVALE_SOURCE_DIR must name the source tree (README.md is checked)"
#endif
#ifndef QUORVALE_REAP_PATH
#error "QUORVALE_REAP_PATH must name the built packaging_reap"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a browser may take, from the launcher's end, to ask for the page
// before it is killed and the case fails. A browser asks within a few
// seconds; two busy shared cores can make that several times longer.
constexpr milliseconds kRequestDeadline{45000};

// The home page's host and port as a proxy sees them in a CONNECT request.
std::string homeAuthority() {
  const std::string scheme = "https://";
  return qv::homeURL.substr(scheme.size()) + ":443";
}

// A loopback HTTP proxy that only listens: it records the first line of every
// request with the time it came, answers each with 502 and closes. Every
// connection is served side by side (a browser may open one and send nothing
// on it) and dropped after two seconds at the most.
class ProxyRecorder {
 public:
  ProxyRecorder() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      error_ = std::string("loopback listener: ") + std::strerror(errno);
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ProxyRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  ProxyRecorder(const ProxyRecorder&) = delete;
  ProxyRecorder& operator=(const ProxyRecorder&) = delete;

  const std::string& error() const { return error_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether the request for the home page has come.
  bool asked() const { return asked_; }
  std::optional<Clock::time_point> askedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return askedAt_;
  }
  std::string requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += "  " + qv::quote(line) + "\n";
    return all.empty() ? "  (none)\n" : all;
  }

 private:
  struct Connection {
    int fd;
    Clock::time_point opened;
    std::string head;
  };

  void serve() {
    const std::string wanted = "CONNECT " + homeAuthority() + " ";
    std::vector<Connection> open;
    while (!stop_) {
      std::vector<pollfd> polled{{fd_, POLLIN, 0}};
      for (const Connection& c : open) polled.push_back({c.fd, POLLIN, 0});
      if (poll(polled.data(), polled.size(), 20) < 0 && errno != EINTR) break;
      const Clock::time_point now = Clock::now();
      for (std::size_t i = 1; i < polled.size(); ++i) {
        Connection& c = open[i - 1];
        if (polled[i].revents != 0) {
          char buf[2048];
          const ssize_t n = read(c.fd, buf, sizeof buf);
          if (n > 0) c.head.append(buf, static_cast<std::size_t>(n));
          const std::size_t eol = c.head.find("\r\n");
          if (eol != std::string::npos || n <= 0 || c.head.size() > 8192) {
            const std::string line = c.head.substr(0, eol);
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            if (line.rfind(wanted, 0) == 0 && !askedAt_) {
              askedAt_ = now;
              asked_ = true;
            }
          }
          if (eol != std::string::npos) {
            static const char answer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // Best effort: the browser may have given up on the connection already.
            (void)!send(c.fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
          }
          if (eol != std::string::npos || n <= 0) {
            close(c.fd);
            c.fd = -1;
            continue;
          }
        }
        if (now - c.opened > milliseconds(2000)) {
          close(c.fd);
          c.fd = -1;
        }
      }
      open.erase(std::remove_if(open.begin(), open.end(), [](const Connection& c) { return c.fd < 0; }),
                 open.end());
      if ((polled[0].revents & POLLIN) != 0) {
        const int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn >= 0) open.push_back({conn, now, ""});
      }
    }
    for (const Connection& c : open) close(c.fd);
  }

  int fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> asked_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::optional<Clock::time_point> askedAt_;
};

struct Browser {
  const char* name;          // in test names and figures
  const char* program;       // Debian's command
  const char* package;
  const char* candidate;     // the launcher's candidate name that starts it directly
  const char* desktopEntry;  // its installed menu entry, which gio starts
  std::vector<std::string> tools;  // what its start script calls
  std::vector<std::string> env;    // what it needs to run here
  bool display;              // runs as nobody on the Xvfb display
};

const Browser firefox{"firefox", "firefox-esr", "firefox-esr", "firefox", "firefox-esr.desktop", {},
                      {"MOZ_HEADLESS=1"}, false};
// /usr/bin/chromium is a script: it checks the processor (uname, grep) and
// reads /etc/chromium.d (expr, tr, cut, findmnt).
const Browser chromium{"chromium", "chromium", "chromium", "chromium", "chromium.desktop",
                       {"uname", "grep", "expr", "tr", "cut", "findmnt"}, {}, true};

enum class Opener { Direct, XdgOpen, Gio, SensibleBrowser };

struct Way {
  const Browser* browser;
  Opener opener;
};

std::string openerName(Opener opener) {
  switch (opener) {
    case Opener::Direct: return "direct";
    case Opener::XdgOpen: return "xdg-open";
    case Opener::Gio: return "gio";
    case Opener::SensibleBrowser: return "sensible-browser";
  }
  return "?";
}

// For GoogleTest's messages: "firefox through xdg-open".
void PrintTo(const Way& way, std::ostream* os) {
  *os << way.browser->name << " through " << openerName(way.opener);
}

struct Nobody {
  uid_t uid;
  gid_t gid;
};

std::optional<Nobody> nobody() {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return std::nullopt;
  return Nobody{pw->pw_uid, pw->pw_gid};
}

void chownTree(const std::string& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(root.c_str(), uid, gid), 0) << root << ": " << std::strerror(errno);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0) << e.path() << ": " << std::strerror(errno);
  }
}

// The processes whose environment holds `entry`: whatever a case started
// carries its own HOME, so none may be left once the case is over.
std::vector<pid_t> processesCarrying(const std::string& entry) {
  return qv::processesWhere([&entry](pid_t pid) {
    std::istringstream entries(qv::readFile("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string each; std::getline(entries, each, '\0');) {
      if (each == entry) return true;
    }
    return false;
  });
}

// Everything below the case's private temporary directories, as paths
// relative to `home`, once the case's processes are gone.
std::vector<std::string> leftoversIn(const std::string& home, const std::vector<std::string>& dirs) {
  std::vector<std::string> found;
  for (const std::string& dir : dirs) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      found.push_back(it->path().string().substr(home.size() + 1));
    }
    if (error) found.push_back(dir.substr(home.size() + 1) + ": " + error.message());
  }
  return found;
}

// What one case saw.
struct CaseRun {
  qv::LaunchResult r;
  std::optional<Clock::time_point> askedAt;
  std::string requests;
  std::vector<pid_t> left;  // processes of the case still alive afterwards
  std::vector<std::string> temporary;  // the case's private temporary directories
  std::vector<std::string> leftovers;  // what was left in them once its processes had ended
};

// Prepares the sandbox for `way`, runs the launcher there with `user` (root
// when empty) and waits until the browser asks for the page or the deadline.
void runWay(const qv::Sandbox& box, const Way& way, const std::optional<Nobody>& user, CaseRun& run) {
  const Browser& b = *way.browser;
  const std::string home = box.dir("home");
  const std::vector<std::string> temporary = {box.dir("home/tmp"), box.dir("home/run")};
  // XDG_RUNTIME_DIR must be its user's alone.
  ASSERT_EQ(chmod(temporary[1].c_str(), 0700), 0) << temporary[1] << ": " << std::strerror(errno);
  box.dir("system-data");
  box.dir("system-config");
  const std::string real = qv::findOnPath(b.program);
  ASSERT_FALSE(real.empty()) << b.program << " is not installed. .ci/run installs it; by hand: "
                             << "apt-get install --no-install-recommends " << b.package;
  // What the opener needs besides itself, and what the browser's script needs.
  std::vector<std::string> tools = b.tools;
  std::vector<std::string> env;
  switch (way.opener) {
    case Opener::Direct:
      box.dir("opener");
      box.symlink(std::string("opener/") + b.candidate, real);
      break;
    case Opener::XdgOpen:
      ASSERT_NO_FATAL_FAILURE(qv::linkReal(box, "opener", "xdg-open", "xdg-utils"));
      // Outside a desktop session xdg-open runs $BROWSER; on the way it calls
      // these (egrep runs grep). With a display it first asks xdg-mime for
      // the https handler, which finds none in the case's empty XDG dirs.
      tools.insert(tools.end(), {"grep", "egrep", "sed", "uname"});
      if (b.display) tools.insert(tools.end(), {"xdg-mime", "head", "cut"});
      env.push_back("BROWSER=" + real);
      break;
    case Opener::SensibleBrowser:
      ASSERT_NO_FATAL_FAILURE(qv::linkReal(box, "opener", "sensible-browser", "sensible-utils"));
      env.push_back("BROWSER=" + real);
      break;
    case Opener::Gio: {
      ASSERT_NO_FATAL_FAILURE(qv::linkReal(box, "opener", "gio", "libglib2.0-bin"));
      // The browser's own installed menu entry, alone in the system data
      // directories, made the default for https in the user's mimeapps.list.
      const std::string entry = std::string("/usr/share/applications/") + b.desktopEntry;
      ASSERT_TRUE(fs::exists(entry)) << entry << " is missing (package " << b.package << ")";
      box.symlink(std::string("system-data/applications/") + b.desktopEntry, entry);
      box.file("home/.config/mimeapps.list", std::string("[Default Applications]\n") +
                                                 "x-scheme-handler/https=" + b.desktopEntry + "\n");
      break;
    }
  }
  std::sort(tools.begin(), tools.end());
  tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
  for (const std::string& tool : tools) {
    ASSERT_NO_FATAL_FAILURE(qv::linkReal(box, "tools", tool, "coreutils grep sed util-linux xdg-utils"));
  }
  if (b.display) {
    // The display's cookie, for this case's user alone (xvfb-run's file is root's).
    const char* cookies = std::getenv("XAUTHORITY");
    ASSERT_TRUE(cookies != nullptr && *cookies != '\0') << "no XAUTHORITY from xvfb-run (main)";
    box.file("home/.Xauthority", qv::readFile(cookies), 0600);
  }
  if (user) {
    ASSERT_NO_FATAL_FAILURE(chownTree(home, user->uid, user->gid));
  }

  ProxyRecorder proxy;
  ASSERT_EQ(proxy.error(), "");
  qv::LaunchOptions o;
  o.cwd = box.root();
  o.env = {"PATH=" + box.path("opener") + (tools.empty() ? "" : ":" + box.path("tools")),
           "HOME=" + home,
           "XDG_CONFIG_HOME=" + home + "/.config",
           "XDG_DATA_HOME=" + home + "/.local/share",
           "XDG_CACHE_HOME=" + home + "/.cache",
           "XDG_DATA_DIRS=" + box.path("system-data"),
           "XDG_CONFIG_DIRS=" + box.path("system-config"),
           "TMPDIR=" + temporary[0],
           "TMP=" + temporary[0],
           "TEMP=" + temporary[0],
           "XDG_RUNTIME_DIR=" + temporary[1],
           // Every request goes to the listener, none to the network.
           "http_proxy=" + proxy.url(),
           "https_proxy=" + proxy.url(),
           "all_proxy=" + proxy.url()};
  o.env.insert(o.env.end(), env.begin(), env.end());
  o.env.insert(o.env.end(), b.env.begin(), b.env.end());
  if (b.display) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "no Xvfb display (main starts one)";
    o.env.push_back(std::string("DISPLAY=") + display);
    o.env.push_back("XAUTHORITY=" + home + "/.Xauthority");
  }
  if (user) {
    o.uid = user->uid;
    o.gid = user->gid;
    o.groups = std::vector<gid_t>{};
  }
  o.openerTimeout = kRequestDeadline;
  o.stopWhen = [&proxy] { return proxy.asked(); };
  run.r = qv::launch(o);
  run.askedAt = proxy.askedAt();
  run.requests = proxy.requests();
  run.left = processesCarrying("HOME=" + home);
  run.temporary = temporary;
  run.leftovers = leftoversIn(home, temporary);
}

// Whatever a browser left in the case's temporary directories (a killed
// chromium leaves its singleton socket there, for one) goes with the sandbox:
// once the case is over, they must be gone.
void expectTemporaryGone(const CaseRun& run) {
  std::printf("left in the case's temporary directories: %s\n", ::testing::PrintToString(run.leftovers).c_str());
  for (const std::string& dir : run.temporary) {
    EXPECT_FALSE(fs::exists(dir)) << dir << " was left behind, with " << ::testing::PrintToString(run.leftovers);
  }
}

std::string describe(const CaseRun& run) {
  // A browser's standard error is long; its end says what went wrong.
  qv::LaunchResult shown = run.r;
  if (shown.err.size() > 6000) shown.err = "..." + shown.err.substr(shown.err.size() - 6000);
  return shown.describe() + "\nrequests to the proxy:\n" + run.requests;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Replaces this case's line in the figures file: removed when `line` is
// empty, so that a failed case leaves no figure of an earlier run behind.
void figures(const std::string& key, const std::string& line) {
  std::vector<std::string> lines;
  try {
    std::istringstream old(qv::readFile(QUORVALE_REALBROWSER_FIGURES));
    for (std::string each; std::getline(old, each);) {
      if (each.rfind(key, 0) != 0) lines.push_back(each);
    }
  } catch (const std::exception&) {
    // no file yet
  }
  if (!line.empty()) lines.push_back(key + line);
  std::sort(lines.begin(), lines.end());
  // The build's own file, rewritten: never through a link.
  const int fd = open(QUORVALE_REALBROWSER_FIGURES, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << QUORVALE_REALBROWSER_FIGURES << ": " << std::strerror(errno);
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  ASSERT_NE(f, nullptr) << QUORVALE_REALBROWSER_FIGURES << ": " << std::strerror(errno);
  for (const std::string& each : lines) std::fprintf(f, "%s\n", each.c_str());
  ASSERT_EQ(std::fclose(f), 0) << QUORVALE_REALBROWSER_FIGURES << ": " << std::strerror(errno);
}

class RealBrowser : public ::testing::TestWithParam<Way> {};

TEST_P(RealBrowser, AsksForTheHomePage) {
  const Way way = GetParam();
  char key[64];
  std::snprintf(key, sizeof key, "%-9s %-17s", way.browser->name, openerName(way.opener).c_str());
  ASSERT_NO_FATAL_FAILURE(figures(key, ""));
  std::optional<Nobody> user;
  if (way.browser->display) {
    QV_NEED(qv::missingRoot());
    QV_NEED(qv::missingOtherUsers());
    user = nobody();
    ASSERT_TRUE(user) << "no user nobody in the password database";
    QV_NEED(qv::missingUserNamespaces(user->uid, user->gid));
  }
  CaseRun run;
  std::string root;
  {
    qv::Sandbox box;
    root = box.root();
    ASSERT_NO_FATAL_FAILURE(runWay(box, way, user, run));
  }
  const qv::LaunchResult& r = run.r;
  ASSERT_TRUE(r.setupError.empty()) << describe(run);
  EXPECT_TRUE(r.exited() && r.exitCode() == 0) << describe(run);
  EXPECT_FALSE(r.timedOut) << describe(run);
  // The browser writes to the standard output it shares with the launcher.
  EXPECT_EQ(r.out.rfind(qv::banner, 0), 0U) << describe(run);
  ASSERT_TRUE(run.askedAt) << "the browser did not ask for " << homeAuthority()
                           << " before its processes ended, or within " << kRequestDeadline.count()
                           << " ms of the launcher's end\n"
                           << describe(run);
  EXPECT_TRUE(run.left.empty()) << run.left.size() << " process(es) of the case outlived it\n" << describe(run);
  EXPECT_FALSE(fs::exists(root)) << root << " was left behind";
  expectTemporaryGone(run);

  // Both from the launcher's exec, after the harness's own set-up.
  char line[128];
  std::snprintf(line, sizeof line, " request after %5.0f ms; launcher ended after %5.1f ms",
                msBetween(r.execed, *run.askedAt), msBetween(r.execed, r.launcherEnded));
  std::printf("figures: %s%s\n", key, line);
  ASSERT_NO_FATAL_FAILURE(figures(key, line));
}

std::string wayName(const ::testing::TestParamInfo<Way>& info) {
  std::string name = std::string(info.param.browser->name) + "_" + openerName(info.param.opener);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Ways, RealBrowser,
                         ::testing::Values(Way{&firefox, Opener::Direct}, Way{&firefox, Opener::XdgOpen},
                                           Way{&firefox, Opener::SensibleBrowser}, Way{&firefox, Opener::Gio},
                                           Way{&chromium, Opener::Direct}, Way{&chromium, Opener::XdgOpen},
                                           Way{&chromium, Opener::SensibleBrowser}, Way{&chromium, Opener::Gio}),
                         wayName);

// As root Chromium ends at once with its complaint on the standard error it
// shares with the launcher, which has already exited with 0. README's
// Troubleshooting quotes the complaint word for word.
TEST(RealBrowserAsRoot, ChromiumRefusesToStart) {
  QV_NEED(qv::missingRoot());
  CaseRun run;
  {
    qv::Sandbox box;
    ASSERT_NO_FATAL_FAILURE(runWay(box, Way{&chromium, Opener::Direct}, std::nullopt, run));
  }
  const qv::LaunchResult& r = run.r;
  ASSERT_TRUE(r.setupError.empty()) << describe(run);
  EXPECT_TRUE(r.exited() && r.exitCode() == 0) << describe(run);
  EXPECT_EQ(r.out.rfind(qv::banner, 0), 0U) << describe(run);
  EXPECT_FALSE(run.askedAt) << describe(run);
  EXPECT_TRUE(r.killed.empty()) << "chromium did not end by itself\n" << describe(run);
  ASSERT_FALSE(r.orphans.empty()) << describe(run);
  EXPECT_TRUE(std::any_of(r.orphans.begin(), r.orphans.end(), [](const qv::Orphan& o) {
    return WIFEXITED(o.status) && WEXITSTATUS(o.status) != 0;
  })) << describe(run);
  EXPECT_TRUE(run.left.empty()) << describe(run);
  expectTemporaryGone(run);

  // Chromium's log line: "[pid:tid:date/time:ERROR:file:line] message".
  const std::size_t at = r.err.find("--no-sandbox");
  ASSERT_NE(at, std::string::npos) << describe(run);
  const std::size_t begin = r.err.rfind("] ", at);
  const std::size_t end = r.err.find('\n', at);
  ASSERT_NE(begin, std::string::npos) << describe(run);
  const std::string message = r.err.substr(begin + 2, end - begin - 2);
  std::printf("chromium as root: %s\n", message.c_str());
  const std::string readme = qv::readFile(std::string(QUORVALE_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find(message), std::string::npos)
      << "README.md's Troubleshooting does not quote chromium's message as root: " << message;
}

// The number N of a display ":N" or ":N.S".
std::string displayNumber(const std::string& display) {
  const std::size_t colon = display.find(':');
  if (colon == std::string::npos) return "";
  return display.substr(colon + 1, display.find('.', colon) - colon - 1);
}

// The X server of `display` (":N") answers a connection set-up on its local
// socket with a first byte of 1 when it lets the client in and 0 when it
// refuses; -1: no answer. The set-up offers `authName` with `authData`.
int xSetup(const std::string& display, const std::string& authName, const std::string& authData) {
  const std::string number = displayNumber(display);
  if (number.empty()) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + number;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval wait{5, 0};
  auto u16 = [](std::string& to, std::size_t v) {  // little-endian, as the first byte says
    to += static_cast<char>(v & 0xff);
    to += static_cast<char>((v >> 8) & 0xff);
  };
  auto padded = [](const std::string& v) { return v + std::string((4 - v.size() % 4) % 4, '\0'); };
  std::string request = {'l', '\0'};
  u16(request, 11);  // protocol 11.0
  u16(request, 0);
  u16(request, authName.size());
  u16(request, authData.size());
  u16(request, 0);
  request += padded(authName) + padded(authData);
  unsigned char answer = 0xff;
  const bool asked = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 &&
                     connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                     send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
                     read(fd, &answer, 1) == 1;
  close(fd);
  return asked ? answer : -1;
}

// xSetup, again while no answer comes: the server resets when its last
// client has gone, and its socket is briefly not there.
int xSetupOnceAnswered(const std::string& display, const std::string& authName, const std::string& authData) {
  int answer = -1;
  for (int attempt = 0; attempt < 50 && answer < 0; ++attempt) {
    if (attempt > 0) usleep(100000);
    answer = xSetup(display, authName, authData);
  }
  return answer;
}

// The MIT-MAGIC-COOKIE-1 for display `display` (":N") in the Xauthority
// file `bytes`: entries of a big-endian family and four counted strings
// (address, display number, name, data). Empty if there is none.
std::string cookieFor(const std::string& bytes, const std::string& display) {
  const std::string number = displayNumber(display);
  std::size_t at = 0;
  auto counted = [&bytes, &at](std::string& out) {
    if (at + 2 > bytes.size()) return false;
    const std::size_t len = (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    if (at + 2 + len > bytes.size()) return false;
    out = bytes.substr(at + 2, len);
    at += 2 + len;
    return true;
  };
  while (at + 2 <= bytes.size()) {
    at += 2;  // family
    std::string address, num, name, data;
    if (!counted(address) || !counted(num) || !counted(name) || !counted(data)) break;
    if (num == number && name == "MIT-MAGIC-COOKIE-1") return data;
  }
  return "";
}

// Runs `probe` in a child process as `user`; its result (0..255), or -1.
int asUser(const Nobody& user, const std::function<int()>& probe) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
        setresuid(user.uid, user.uid, user.uid) != 0) {
      _exit(255);
    }
    _exit(probe() & 0xff);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The display chromium runs on lets in only a client that holds its cookie:
// another local user without it is refused.
TEST(RealBrowserDisplay, AdmitsOnlyHoldersOfTheCookie) {
  QV_NEED(qv::missingOtherUsers());
  const char* display = std::getenv("DISPLAY");
  const char* cookies = std::getenv("XAUTHORITY");
  ASSERT_TRUE(display != nullptr && *display != '\0') << "no Xvfb display (main starts one)";
  ASSERT_TRUE(cookies != nullptr && *cookies != '\0') << "no XAUTHORITY from xvfb-run (main)";
  const std::string cookie = cookieFor(qv::readFile(cookies), display);
  ASSERT_EQ(cookie.size(), 16U) << "no MIT-MAGIC-COOKIE-1 for " << display << " in " << cookies;
  const std::optional<Nobody> user = nobody();
  ASSERT_TRUE(user) << "no user nobody in the password database";
  const std::string shown = display;
  EXPECT_EQ(asUser(*user, [&shown] { return xSetupOnceAnswered(shown, "", ""); }), 0)
      << "a client without the cookie was not refused";
  EXPECT_EQ(asUser(*user, [&shown, &cookie] { return xSetupOnceAnswered(shown, "MIT-MAGIC-COOKIE-1", cookie); }), 1)
      << "a client with the cookie was not let in";
  std::string wrong = cookie;
  wrong[0] = static_cast<char>(wrong[0] ^ 1);
  EXPECT_EQ(asUser(*user, [&shown, &wrong] { return xSetupOnceAnswered(shown, "MIT-MAGIC-COOKIE-1", wrong); }), 0)
      << "a client with a wrong cookie was not refused";
}

}  // namespace

// Chromium needs an X server. xvfb-run starts Xvfb beside this process and
// ends it afterwards; the harness makes this process a subreaper and reaps
// and kills whatever descends from it, so a server started from in here would
// be caught up in that. xvfb-run kills its server without waiting for it, so
// packaging_reap (a subreaper) runs around it and reaps the server too.
// Listing the tests needs no display.
int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing && std::getenv("QUORVALE_UNDER_XVFB") == nullptr) {
    if (setenv("QUORVALE_UNDER_XVFB", "1", 1) != 0) {
      std::perror("setenv");
      return 1;
    }
    const std::string xvfbRun = qv::findOnPath("xvfb-run");
    if (xvfbRun.empty()) {
      std::fprintf(stderr, "xvfb-run is not installed. .ci/run installs it; by hand: apt-get install "
                           "--no-install-recommends xvfb xauth\n");
      return 1;
    }
    std::vector<char*> args{const_cast<char*>(QUORVALE_REAP_PATH), const_cast<char*>(xvfbRun.c_str()),
                            const_cast<char*>("--auto-servernum"),
                            // Access control stays on: a client needs the cookie
                            // xvfb-run puts in XAUTHORITY.
                            const_cast<char*>("--server-args=-screen 0 1280x800x24 -nolisten tcp")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror(QUORVALE_REAP_PATH);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
