/*
 * Forks a child joined to the parent by two pipes, one for each direction, and passes text lines
 * over them. After the fork each side keeps one write end and one read end and closes the other
 * two. Bytes read past a newline are held back for the next call, so lines that arrive together
 * come out one by one. Join does the reaping; Kill and the destructor go through it, and reaped_
 * keeps a pid from being signalled once it has been waited for.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// One write may take only part of the data, so the loop goes on from done; an interrupted call is
// repeated.
void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads one line from fd into line; false on end of file or timeout.
bool ReadLine(int fd, std::string& buffer, std::string& line, int timeout_ms) {
  // The buffer is searched before the descriptor is touched: if one read brings "a\nb\n", the next
  // call returns b without polling.
  for (;;) {
    size_t nl = buffer.find('\n');
    if (nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    // A negative timeout skips poll and blocks in read, which is how ChildChannel::Wait waits.
    if (timeout_ms >= 0) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    char chunk[256];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// Prints the stacks of every thread of a process that hangs, for the test's
// log.
void DumpStacks(pid_t pid) {
  if (access("/usr/bin/gdb", X_OK) != 0) return;
  const std::string command = "/usr/bin/gdb -p " + std::to_string(pid) +
                              " -batch -nx -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
  fflush(nullptr);
  if (std::system(command.c_str()) != 0) fprintf(stderr, "no stacks of process %d\n", static_cast<int>(pid));
}

}  // namespace

void ChildChannel::Signal(const std::string& line) { WriteAll(to_parent_, line + "\n"); }

std::string ChildChannel::Wait() {
  static thread_local std::string buffer;
  std::string line;
  if (!ReadLine(from_parent_, buffer, line, -1)) return "";
  return line;
}

ChildProcess::ChildProcess(std::function<int(ChildChannel&)> body) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe failed");
  // Text still in the stdio buffers would be copied by fork and could be printed twice.
  fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(up[0]);
    close(down[1]);
    ChildChannel channel;
    channel.to_parent_ = up[1];
    channel.from_parent_ = down[0];
    int code = 1;
    try {
      code = body(channel);
      // The parent cannot see the child's assertion failures, so the exit code carries them: 0
      // becomes 1, while a 3 from body stays 3.
      if (::testing::Test::HasFailure()) code = code ? code : 1;
    } catch (...) {
      code = 1;
    }
    // Leave without running the parent's atexit handlers and destructors.
    _exit(code);
  }
  // While the parent held this write end open, Expect would never see end of file after the
  // child's exit.
  close(up[1]);
  close(down[0]);
  from_child_ = up[0];
  to_child_ = down[1];
}

ChildProcess::~ChildProcess() {
  Kill();
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
}

void ChildProcess::Send(const std::string& line) { WriteAll(to_child_, line + "\n"); }

std::string ChildProcess::Expect(int timeout_ms) {
  std::string line;
  if (!ReadLine(from_child_, buffer_, line, timeout_ms)) return "";
  return line;
}

void ChildProcess::Kill() {
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Join();
}

int ChildProcess::Join(int timeout_ms) {
  if (!reaped_) {
    int waited_ms = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) break;
      if (r == 0 && waited_ms >= timeout_ms) {
        ADD_FAILURE() << "child process " << pid_ << " still runs after " << timeout_ms << " ms";
        DumpStacks(pid_);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      // Short children are noticed within about a millisecond; after 100 ms the polling slows to
      // every 10 ms.
      usleep(waited_ms < 100 ? 1000 : 10000);
      waited_ms += waited_ms < 100 ? 1 : 10;
    }
    reaped_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

}  // namespace testsupport
