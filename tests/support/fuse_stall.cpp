// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Mounts a FUSE file system that answers the kernel's INIT and nothing else,
// then runs a program; anything that looks up a name under the mount point
// waits until the server goes. For the launcher's tests, over /proc in a
// mount namespace of their own:
//   fuse_stall [-d DEVICE] MOUNTPOINT PIDFILE PROGRAM [ARG...]
// DEVICE is the FUSE device's node, /dev/fuse unless given (a chroot's /dev
// may lack it, and a test then makes a node of its own).
// The server is a forked child; its process ID goes to PIDFILE (created
// anew, never through a link), so that whoever is done with the mount can
// end it with a signal. It also ends when the mount goes (a read of the
// device fails), and after 10 s in any case: a request the server has read
// holds its caller even against SIGKILL until the server goes, so a program
// that does hang there is released, and its test fails instead of hanging.
#include <fcntl.h>
#include <signal.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "fuse_stall: %s: %s\n", what, std::strerror(errno));
  return 125;
}

// Reads requests until the device fails; answers INIT, lets the rest wait.
[[noreturn]] void serve(int dev) {
  std::vector<char> buf(FUSE_MIN_READ_BUFFER + 65536);
  for (;;) {
    const ssize_t n = read(dev, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) _exit(0);
    fuse_in_header in{};
    std::memcpy(&in, buf.data(), sizeof in);
    if (in.opcode != FUSE_INIT) continue;  // never answered
    struct {
      fuse_out_header header;
      fuse_init_out init;
    } reply{};
    reply.header.len = sizeof reply;
    reply.header.unique = in.unique;
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
    reply.init.max_write = 4096;
    if (write(dev, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) _exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* device = "/dev/fuse";
  if (argc > 2 && std::strcmp(argv[1], "-d") == 0) {
    device = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: fuse_stall [-d DEVICE] MOUNTPOINT PIDFILE PROGRAM [ARG...]\n");
    return 125;
  }
  const int dev = open(device, O_RDWR | O_CLOEXEC);
  if (dev < 0) return fail("open the FUSE device");
  const std::string options = "fd=" + std::to_string(dev) + ",rootmode=40000,user_id=0,group_id=0";
  if (mount("fuse_stall", argv[1], "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return fail("mount");
  const pid_t server = fork();
  if (server < 0) return fail("fork");
  if (server == 0) {
    alarm(10);  // SIGALRM's default action ends the server
    serve(dev);
  }
  close(dev);
  const int pidFile = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const std::string pid = std::to_string(server) + "\n";
  if (pidFile >= 0 && write(pidFile, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size())) {
    close(pidFile);
    execv(argv[3], argv + 3);
  }
  const int code = fail(pidFile < 0 ? "create the pid file" : "write the pid file or exec");
  kill(server, SIGKILL);  // the server must not outlive a run that never began
  return code;
}
