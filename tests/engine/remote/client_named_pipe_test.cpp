/*
 * Runs the client end of a message pipe against small servers, over Unix-domain sockets that live
 * in a temporary folder. Most tests open a connection, pass messages one way or both, and compare
 * exact bytes or the exact error text. On the wire a message is a four-byte little-endian length
 * followed by its bytes, and raw frames are written by hand where a cut or impossible length is
 * wanted. A server must listen before a client connects, so tests with a server in another process
 * first wait for its "listening" signal.
 */
#include "engine/remote/client_named_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/remote/formatter.h"
#include "tests/support/remote/pipe_server.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "platform/os/message_pipe.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::PipeServer;

// gtest builds a new fixture for each test, so the socket files of one test are not in the way of
// the next.
class ClientNamedPipeTest : public ::testing::Test {
 protected:
  // Client and server both find their sockets through this process-wide setting, so it must be
  // made before the first PipeServer of a test. The pipe "\\srv\pipe\p" then is the file "srv:p"
  // in the folder.
  void SetUp() override { plat::os::SetPipeDirectory(dir_.path()); }
  void TearDown() override { plat::os::SetPipeDirectory(""); }

  // The message of `size` bytes 0, 1, 2, ... (mod 256).
  static std::string Counting(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i);
    return s;
  }

  // Gives exactly the bytes of one ReceiveBuffer call: the buffer starts at the full read size and
  // is cut to the count that came back. An exception passes through to the caller, which is why
  // the error checks wrap this in MessageOf.
  std::string Receive(TVazClientNamedPipe& pipe, int32_t size) {
    std::string buffer(static_cast<size_t>(size), '\0');
    buffer.resize(static_cast<size_t>(pipe.ReceiveBuffer(buffer.data(), size)));
    return buffer;
  }

  // Turns the expected exception into its text for a plain comparison. An action that does not
  // throw gives "(no exception)", so the mismatch shows in the test output; exceptions of other
  // types are not caught and fail the test.
  static std::string MessageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(no exception)";
  }

  // A client connected to an in-test server on the pipe "\\srv\pipe\p".
  struct Link {
    // One thread can do both ends, because the system queues the connection on the listening
    // socket: Connect returns before Accept is called. In the other order Accept would wait for a
    // client that never comes.
    explicit Link(int32_t read_timeout = 30000) {
      pipe.SetReadTimeout(read_timeout);
      pipe.Connect();
      server.Accept();
    }
    // The server is declared first so that it already listens when the constructor body connects.
    // Members are destroyed in reverse, so the pipe goes before its server.
    PipeServer server{"srv", "p"};
    TVazClientNamedPipe pipe{u"srv", u"p"};
  };

  testsupport::TempDir dir_;
};

// Making the object does not connect it: no server exists here, and both directions fail with the
// text of a closed handle.
TEST_F(ClientNamedPipeTest, IsMadeClosedWithThePipePathAndTheDefaultTimeout) {
  TVazClientNamedPipe pipe(u"srv", u"VivedAZServer6");
  EXPECT_EQ(pipe.PipeName(), u"\\\\srv\\pipe\\VivedAZServer6");
  EXPECT_EQ(pipe.ReadTimeout(), 30000);
  EXPECT_EQ(MessageOf([&] { pipe.SendBuffer("x", 1); }), "The handle is invalid.");
  char b;
  EXPECT_EQ(MessageOf([&] { pipe.ReceiveBuffer(&b, 1); }), "The handle is invalid.");
  pipe.Disconnect();  // closing a closed connection does nothing
}

TEST_F(ClientNamedPipeTest, RequestAndReplyTravelByteExactThroughTheFormatter) {
  PipeServer server(".", "VivedAZServer6");
  std::string request_seen;
  // The server needs its own thread, since Accept and Receive wait for what the main thread does
  // next. The server object is made before the thread starts, so the client can connect at once.
  std::thread server_thread([&] {
    server.Accept();
    request_seen = server.Receive();
    // final reply: kind 2, echoed code 1, I16 result 5, LW "ok"
    server.Send(std::string("\x02\x00\x01\x00\x05\x00\x02\x00\x00\x00o\x00k\x00", 14));
  });

  TVazClientNamedPipe pipe(u".", u"VivedAZServer6");
  pipe.Connect();
  TvwMemoryStream stream;
  // The capacity is the room ReceiveBuffer may fill below; it is passed there as the read size.
  stream.SetCapacity(8192);
  TVazFormatter formatter(&stream);
  formatter.WriteInt16(1);
  formatter.WriteInt16(1);
  formatter.WriteZTWideString(u"db");
  formatter.WriteInt16(8102);
  formatter.WriteInt16(8101);
  pipe.SendBuffer(stream.Memory(), static_cast<int32_t>(stream.GetSize()));

  const int32_t received = pipe.ReceiveBuffer(stream.Memory(), stream.Capacity());
  // request_seen is written by the server thread, so it may be read only after the join.
  server_thread.join();
  // The 14 bytes are two I16 of 1, "db" in UTF-16 with its zero (6 bytes), then 8102 = 0x1FA6 and
  // 8101 = 0x1FA5, low byte first. The literal is split because d and b are hex digits and would
  // otherwise be taken into the escape before them.
  EXPECT_EQ(request_seen, std::string("\x01\x00\x01\x00" "d\x00" "b\x00\x00\x00" "\xA6\x1F\xA5\x1F", 14));
  ASSERT_EQ(received, 14);
  // ReceiveBuffer wrote straight into the stream's memory, so the stream must be told its new end
  // and be set back to the start before the formatter reads. The reply is 6 bytes of numbers, a
  // 4-byte length of 2 characters and 4 bytes of text.
  stream.SetSize(received);
  stream.SetPosition(0);
  EXPECT_EQ(formatter.ReadInt16(), 2);
  EXPECT_EQ(formatter.ReadInt16(), 1);
  EXPECT_EQ(formatter.ReadInt16(), 5);
  EXPECT_EQ(formatter.ReadWideString(), u"ok");
}

// The 10000 bytes come as 4096, 4096 and 1808. "next" is already waiting by then, so the short
// third read shows that a read stops at the end of a message even when more data is there.
TEST_F(ClientNamedPipeTest, AReplyLongerThanTheReadSizeComesInParts) {
  Link link;
  auto& [server, pipe] = link;
  server.Send(Counting(10000));
  server.Send("next");
  const std::string whole = Counting(10000);
  EXPECT_EQ(Receive(pipe, 4096), whole.substr(0, 4096));
  EXPECT_EQ(Receive(pipe, 4096), whole.substr(4096, 4096));
  EXPECT_EQ(Receive(pipe, 4096), whole.substr(8192));  // the rest of that message only
  EXPECT_EQ(Receive(pipe, 4096), "next");
}

// A timeout is no end of the connection: the client stays usable, and the two late messages come
// one per read, in the order sent.
TEST_F(ClientNamedPipeTest, NoReplyWithinTheTimeoutRaisesAndALateReplyIsTheNextRead) {
  Link link{50};
  auto& [server, pipe] = link;
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "Timeout while waiting for response");
  server.Send("late");
  server.Send("reply");
  EXPECT_EQ(Receive(pipe, 100), "late");
  EXPECT_EQ(Receive(pipe, 100), "reply");
}

TEST_F(ClientNamedPipeTest, AZeroTimeoutTakesAReplyThatIsAlreadyThere) {
  Link link{0};
  auto& [server, pipe] = link;
  server.Send("ready");
  EXPECT_EQ(Receive(pipe, 100), "ready");
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "Timeout while waiting for response");
}

// The main thread is already waiting, or soon will be, when the other thread sends. The join must
// come before the link goes out of scope, because that thread uses its server.
TEST_F(ClientNamedPipeTest, ANegativeTimeoutWaitsWithoutLimit) {
  Link link{-1};
  auto& [server, pipe] = link;
  std::thread late([&] {
    plat::os::Sleep(100);
    server.Send("eventually");
  });
  EXPECT_EQ(Receive(pipe, 100), "eventually");
  late.join();
}

TEST_F(ClientNamedPipeTest, ConnectingWithoutAServerRaisesTheSystemText) {
  // The same object tries twice, so a failed Connect must leave it able to try again.
  TVazClientNamedPipe nobody(u"srv", u"p");
  EXPECT_EQ(MessageOf([&] { nobody.Connect(); }), "The system cannot find the file specified.");

  // A server that died leaves its socket file behind.
  PipeServer server("srv", "p");
  server.StopListening();
  EXPECT_EQ(MessageOf([&] { nobody.Connect(); }), "The system cannot find the file specified.");

  // Malformed names get a text of their own, apart from a missing server: here a server name with
  // a colon, the character that joins server and pipe in the socket's file name, and below a pipe
  // name that steps up out of the folder.
  TVazClientNamedPipe bad_name(u"a:b", u"p");
  EXPECT_EQ(MessageOf([&] { bad_name.Connect(); }),
            "The filename, directory name, or volume label syntax is incorrect.");
  TVazClientNamedPipe traversal(u"srv", u"../p");
  EXPECT_EQ(MessageOf([&] { traversal.Connect(); }),
            "The filename, directory name, or volume label syntax is incorrect.");
}

// A pipe that another user could have put in place, or whose server runs as
// another user, would get the user's name and password: the client refuses
// it, says why, and sends nothing. Owners other than the user need root to
// be made; without it those rows are left to the checks' own table
// (message_pipe_test.cpp).
TEST_F(ClientNamedPipeTest, APipeAnotherUserCouldHaveMadeIsRefusedBeforeAByteIsSent) {
  PipeServer server("srv", "p");
  const std::string folder = dir_.path();
  const std::string socket = dir_.File("srv:p");
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    const std::string& file;
    mode_t mode;  // 0: keep
    uid_t owner;  // 0: keep
    std::string message;
  } cases[] = {
      {"folder writable by others", folder, 0777, 0, "The pipe folder \"" + folder + "\" may be written by other users"},
      {"folder writable by its group", folder, 0770, 0, "The pipe folder \"" + folder + "\" may be written by other users"},
      {"socket writable by others", socket, 0666, 0, "The pipe \"" + socket + "\" may be written by other users"},
      {"folder of another user", folder, 0, 65534, "The pipe folder \"" + folder + "\" belongs to another user"},
      {"socket of another user", socket, 0, 65534, "The pipe \"" + socket + "\" belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != 0 && !root) continue;
    // The state before the change is kept so that each round can put it back. Left in place, a
    // folder opened to others would make the later rows fail for the wrong reason.
    struct stat before;
    ASSERT_EQ(stat(c.file.c_str(), &before), 0);
    if (c.mode != 0) {
      ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
    }
    if (c.owner != 0) {
      // A group of -1 leaves the group as it is, so only the owner differs.
      ASSERT_EQ(chown(c.file.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    TVazClientNamedPipe pipe(u"srv", u"p");
    EXPECT_EQ(MessageOf([&] { pipe.Connect(); }), "Cannot connect: " + c.message);
    EXPECT_EQ(plat::os::GetLastError(), plat::os::kErrorAccessDenied);
    // st_mode also carries the file type; the mask keeps just the permission bits that chmod
    // takes.
    ASSERT_EQ(chmod(c.file.c_str(), before.st_mode & 07777), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(c.file.c_str(), before.st_uid, static_cast<gid_t>(-1)), 0);
    }
  }
  // None of them reached the server: its first client is the one that is
  // let through.
  TVazClientNamedPipe pipe(u"srv", u"p");
  // Waiting connections are accepted in order. Had a refused client connected, Accept would take
  // that one first and Receive would not give "hello".
  pipe.Connect();
  pipe.SendBuffer("hello", 5);
  server.Accept();
  EXPECT_EQ(server.Receive(), "hello");
}

TEST_F(ClientNamedPipeTest, AServerRunningAsAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a server of another user needs root to be made";
  // The socket is bound here, in the test's own folder, and listened on by
  // a child that has become another user: the server the client reaches is
  // that user's.
  std::string path;
  ASSERT_TRUE(plat::os::PipeSocketPath("\\\\srv\\pipe\\p", &path));
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The address starts zeroed, so the path copied in without its terminator still ends in a zero.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // With this mode, and the test's own user as owner, the file itself passes the checks, and only
  // the user behind the server is left to refuse.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  testsupport::ChildProcess child([listener](testsupport::ChildChannel& channel) {
    // The group must change first, since after setuid the process no longer has the right to
    // change it. A failure returns 2 without a signal, so the parent does not see "listening".
    if (setgid(65534) != 0 || setuid(65534) != 0 || listen(listener, 4) != 0) return 2;
    channel.Signal("listening");
    channel.Wait();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "listening");
  TVazClientNamedPipe pipe(u"srv", u"p");
  EXPECT_EQ(MessageOf([&] { pipe.Connect(); }),
            "Cannot connect: The server of the pipe \"" + path + "\" runs as another user");
  // Releases the child from its Wait, so that it returns 0 and Join can end.
  child.Send("done");
  EXPECT_EQ(child.Join(), 0);
  close(listener);
}

// Closing the server's side does not drop what it had sent: the client first reads "last", and
// only the next read meets the end.
TEST_F(ClientNamedPipeTest, AServerThatHasGoneEndsReadsAndWritesWithAnError) {
  Link link;
  auto& [server, pipe] = link;
  server.Send("last");
  server.CloseClient();
  EXPECT_EQ(Receive(pipe, 100), "last");  // what was sent before still arrives
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "The pipe has been ended.");
  // No SIGPIPE: the write fails with an error instead.
  EXPECT_EQ(MessageOf([&] { pipe.SendBuffer("x", 1); }), "The pipe has been ended.");
}

TEST_F(ClientNamedPipeTest, AMessageTooLongForThePipeIsRefusedWhole) {
  Link link;
  auto& [server, pipe] = link;
  // 64 << 20 is 67108864 bytes, which still fits the int32 size. The server reads nothing
  // meanwhile; if part of the frame had gone out, its later Receive would not give "ok".
  const std::string huge(64 << 20, 'x');
  EXPECT_EQ(MessageOf([&] { pipe.SendBuffer(huge.data(), static_cast<int32_t>(huge.size())); }),
            "Could not send the pipe message. Probably because it is too long.");
  pipe.SendBuffer("ok", 2);  // the connection still serves
  EXPECT_EQ(server.Receive(), "ok");
}

TEST_F(ClientNamedPipeTest, AMessageBeyondTheSocketBufferTravelsWholeBothWays) {
  // The usage record's reply: far more than a socket takes in one send.
  const std::string usage = Counting(276032 + 12);
  Link link;
  auto& [server, pipe] = link;
  std::string seen;
  // The echo must run beside the client: a message of 276044 bytes can fill the socket, and the
  // sender then waits until the other side reads.
  std::thread echo([&] {
    seen = server.Receive();
    server.Send(seen);
  });
  pipe.SendBuffer(usage.data(), static_cast<int32_t>(usage.size()));
  TvwMemoryStream stream;
  stream.SetCapacity(8192);
  const int32_t received = pipe.ReceiveMessage(stream);
  echo.join();
  EXPECT_EQ(seen, usage);
  ASSERT_EQ(received, static_cast<int32_t>(usage.size()));
  // ReceiveMessage has to grow the stream from 8192 bytes to take the message in one call, where
  // ReceiveBuffer would have handed it out in parts.
  EXPECT_EQ(stream.GetSize(), received);
  EXPECT_GE(stream.Capacity(), received);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), usage.size()), usage);
}

TEST_F(ClientNamedPipeTest, WholeMessagesFollowEachOtherIntoTheStream) {
  Link link;
  auto& [server, pipe] = link;
  server.Send(Counting(9000));
  // An empty message is a message of its own: it gives 0, is not taken for the end of the pipe and
  // does not swallow the one after it. Every call fills the stream from its start, so "next"
  // stands at the beginning of its memory.
  server.Send("");
  server.Send("next");
  TvwMemoryStream stream;
  EXPECT_EQ(pipe.ReceiveMessage(stream), 9000);
  EXPECT_EQ(pipe.ReceiveMessage(stream), 0);
  EXPECT_EQ(pipe.ReceiveMessage(stream), 4);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 4), "next");
}

TEST_F(ClientNamedPipeTest, APartOfAMessageWaitsForItsRestAcrossATimeout) {
  Link link{0};
  auto& [server, pipe] = link;
  // The frame is 9 bytes. The first 6 carry the length 5 and "he", so the zero timeout raises at
  // once; the client must keep those bytes, or the "llo" sent next would be read as a length.
  const std::string frame = std::string("\x05\x00\x00\x00", 4) + "hello";
  server.SendRaw(frame.substr(0, 6));
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "Timeout while waiting for response");
  server.SendRaw(frame.substr(6));
  EXPECT_EQ(Receive(pipe, 100), "hello");
}

TEST_F(ClientNamedPipeTest, AFrameLongerThanAnyMessageClosesThePipe) {
  Link link;
  auto& [server, pipe] = link;
  // Low byte first this is the length 0x7FFFFFFF, or 2147483647. With a length that cannot be
  // believed there is no telling where the next message starts, so the client closes, and the send
  // afterwards meets a closed handle.
  server.SendRaw(std::string("\xFF\xFF\xFF\x7F", 4));
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "The data is invalid.");
  EXPECT_EQ(MessageOf([&] { pipe.SendBuffer("x", 1); }), "The handle is invalid.");
}

TEST_F(ClientNamedPipeTest, DisconnectAndReconnect) {
  Link link;
  auto& [server, pipe] = link;
  pipe.Disconnect();
  EXPECT_EQ(server.Receive(), "");  // the server sees the end
  EXPECT_EQ(MessageOf([&] { pipe.SendBuffer("x", 1); }), "The handle is invalid.");
  // A second Disconnect is harmless, and the same object can then connect again. The server takes
  // this as a new client, hence the second Accept.
  pipe.Disconnect();
  pipe.Connect();
  server.Accept();
  pipe.SendBuffer("again", 5);
  EXPECT_EQ(server.Receive(), "again");
}

TEST_F(ClientNamedPipeTest, RoundTripWithAServerInAnotherProcess) {
  testsupport::ChildProcess child([](testsupport::ChildChannel& channel) {
    PipeServer server("srv", "VivedAZServer6");
    channel.Signal("listening");
    server.Accept();
    // Receive gives an empty string once the client has closed, which ends the loop and lets the
    // child return 0.
    for (std::string request = server.Receive(); !request.empty(); request = server.Receive()) {
      if (request == "hang") continue;  // never answers
      server.Send("echo:" + request);
    }
    return 0;
  });
  ASSERT_EQ(child.Expect(), "listening");
  TVazClientNamedPipe pipe(u"srv", u"VivedAZServer6");
  pipe.SetReadTimeout(5000);
  pipe.Connect();
  for (const std::string& request : {std::string("one"), std::string("two"), std::string(3000, 'y')}) {
    pipe.SendBuffer(request.data(), static_cast<int32_t>(request.size()));
    EXPECT_EQ(Receive(pipe, 8192), "echo:" + request);
  }
  // Must come before Join: while the pipe is open the child waits for the next request and would
  // not exit.
  pipe.Disconnect();
  EXPECT_EQ(child.Join(), 0);  // the server saw the pipe close
}

TEST_F(ClientNamedPipeTest, AServerProcessKilledMidRequestEndsTheWait) {
  testsupport::ChildProcess child([](testsupport::ChildChannel& channel) {
    PipeServer server("srv", "p");
    channel.Signal("listening");
    server.Accept();
    server.Receive();
    channel.Signal("got request");
    channel.Wait();  // killed here
    return 0;
  });
  ASSERT_EQ(child.Expect(), "listening");
  TVazClientNamedPipe pipe(u"srv", u"p");
  pipe.SetReadTimeout(20000);  // far beyond the test: the server's end stops the read
  pipe.Connect();
  pipe.SendBuffer("q", 1);
  // Makes sure that the kill falls between request and reply. The system closes the dead process's
  // sockets, and that is what wakes the read.
  ASSERT_EQ(child.Expect(), "got request");
  child.Kill();
  EXPECT_EQ(MessageOf([&] { Receive(pipe, 100); }), "The pipe has been ended.");
}

}  // namespace
}  // namespace vaz
