// SPDX-License-Identifier: MIT
// Network namespaces of a test's own, held by child processes and joined to
// the test's namespace by veth pairs with addresses the test assigns.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace VexlorTestSupport {

// Runs `ip ARGUMENTS` in the test's own namespace (tools/isolated gives every
// test process one of its own); true when it succeeded.
inline bool ip(const std::string &arguments) {
  return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A network namespace held by a child process: it exists from construction
// until the child ends, which the destructor brings about and which also
// happens when the test process dies in any way (the child then reads the end
// of its pipe), so a failed or killed test leaves no namespace and no veth
// pair behind. No name is registered for it and nothing is mounted.
class ChildNamespace {
public:
  ChildNamespace() {
    int ready[2];
    int hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
      return;
    if (pipe2(hold, O_CLOEXEC) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Only system calls from here: the test process has threads.
      dup2(hold[0], 0);
      char status = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
      ssize_t written = write(ready[1], &status, 1);
      syscall(SYS_close_range, 3u, ~0u, 0u); // the other holders' pipes among them
      char byte;
      while (written == 1 && read(0, &byte, 1) != 0) {
      }
      _exit(0);
    }
    close(hold[0]);
    close(ready[1]);
    hold_ = hold[1];
    char status = 0;
    if (pid_ > 0 && read(ready[0], &status, 1) == 1 && status == 1)
      path_ = "/proc/" + std::to_string(pid_) + "/ns/net";
    close(ready[0]);
    if (path_.empty() || !in_namespace("link set lo up"))
      path_.clear();
  }

  ~ChildNamespace() {
    close(hold_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }

  ChildNamespace(const ChildNamespace &) = delete;
  ChildNamespace &operator=(const ChildNamespace &) = delete;

  // False when the namespace could not be made.
  bool ok() const { return !path_.empty(); }
  // The namespace's file, for the simulator's network_namespace options.
  const std::string &path() const { return path_; }
  pid_t pid() const { return pid_; }

  // Runs `ip ARGUMENTS` inside the namespace; true when it succeeded.
  bool in_namespace(const std::string &arguments) const {
    return std::system(("nsenter --net=" + path_ + " ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Joins this namespace to the test's by a veth pair: `outer` in the test's
  // namespace with the addresses `outer_addresses` (CIDR, in this order),
  // `inner` here with `inner_addresses`; both ends up.
  bool link(const std::string &outer, const std::vector<std::string> &outer_addresses,
            const std::string &inner, const std::vector<std::string> &inner_addresses) const {
    if (!ip("link add " + outer + " type veth peer name " + inner + " netns " +
            std::to_string(pid_)))
      return false;
    for (const std::string &address : outer_addresses)
      if (!ip("addr add " + address + " dev " + outer))
        return false;
    for (const std::string &address : inner_addresses)
      if (!in_namespace("addr add " + address + " dev " + inner))
        return false;
    return ip("link set " + outer + " up") && in_namespace("link set " + inner + " up");
  }

private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string path_;
};

} // namespace VexlorTestSupport
