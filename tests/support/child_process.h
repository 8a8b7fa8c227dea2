// Runs a step of a test in a child process, so that locking, sharing and
// crash recovery are proved across real processes.
//
// The child is a fork of the test process: it runs `body`, and its exit code
// is what body returns (an escaping exception or a failed gtest assertion in
// the child gives 1). The parent talks to it through two pipes: the child can
// Signal a line to the parent and Wait for a line from it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testsupport {

class ChildProcess;

// The child's end of the conversation.
class ChildChannel {
 public:
  // Sends one line (without "\n") to the parent.
  void Signal(const std::string& line);
  // Blocks until the parent sends a line; returns it ("" when the parent
  // closed its end).
  std::string Wait();

 private:
  friend class ChildProcess;
  int to_parent_ = -1;
  int from_parent_ = -1;
};

class ChildProcess {
 public:
  // Forks and runs body in the child.
  explicit ChildProcess(std::function<int(ChildChannel&)> body);
  // Kills the child with SIGKILL if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends one line to the child.
  void Send(const std::string& line);
  // Blocks until the child signals a line, at most timeout_ms; returns "" on
  // timeout or when the child ended.
  std::string Expect(int timeout_ms = 20000);
  // Kills the child with SIGKILL and reaps it.
  void Kill();
  // Waits for the child to end and returns its exit code (128 + signal when
  // it was killed). A child still running after timeout_ms fails the test:
  // its threads' stacks go to the log when a debugger is at hand, and it is
  // killed.
  int Join(int timeout_ms = 300000);

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string buffer_;
};

}  // namespace testsupport
