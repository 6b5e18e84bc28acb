// The tools' output writer on every kind of target: regular files and new names are replaced
// whole, keeping the mode; symbolic links are followed and kept; devices, FIFOs, sockets and
// files named through /proc are written into; what is not writable is refused and left alone.
// Device nodes are made in a folder of the test's own, never taken from /dev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "file_writer.h"

namespace {

namespace fs = std::filesystem;

// More than a pipe holds, so that writes into a FIFO or a socket come back short.
std::string Payload() {
  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

std::string ReadAll(int fd) {
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class FileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "file-writer-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the folder: what a test made and what the writer wrote, and no temporary file.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string dir_;
  const std::string payload_ = Payload();
};

TEST_F(FileWriter, ARegularFileOrANewNameIsWrittenWholeKeepingTheMode) {
  const std::string longest(255, 'n');  // as long as a name can be
  Write(dir_ + "old", "old contents", 0604);
  Write(dir_ + "script", "old", 0750);
  const struct {
    std::string name;
    mode_t mode;
  } cases[] = {{"new", 0666 & ~CurrentUmask()},
               {longest, 0666 & ~CurrentUmask()},
               {"old", 0604},
               {"script", 0750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size() > 20 ? "a name of 255 bytes" : c.name);
    EXPECT_EQ(tools::WriteOutput(dir_ + c.name, payload_), "");
    const struct stat st = Lstat(dir_ + c.name);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_TRUE(Read(dir_ + c.name) == payload_);
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"new", longest, "old", "script"}));
}

// The link stays as it is and its target gets the contents: through a chain of links, and a
// link to a file not there yet makes that file.
TEST_F(FileWriter, SymbolicLinksAreFollowedAndKept) {
  fs::create_directory(dir_ + "sub");
  Write(dir_ + "sub/target", "old", 0640);
  fs::create_symlink("sub/target", dir_ + "link");
  fs::create_symlink("../link", dir_ + "sub/chain");
  fs::create_symlink("made-through-the-link", dir_ + "dangling");
  for (const std::string name : {"link", "sub/chain"}) {
    SCOPED_TRACE(name);
    const std::string contents = payload_ + name;
    EXPECT_EQ(tools::WriteOutput(dir_ + name, contents), "");
    EXPECT_TRUE(S_ISLNK(Lstat(dir_ + name).st_mode));
    EXPECT_TRUE(Read(dir_ + "sub/target") == contents);
    EXPECT_EQ(Lstat(dir_ + "sub/target").st_mode & 07777, 0640);
  }
  EXPECT_EQ(tools::WriteOutput(dir_ + "dangling", payload_), "");
  EXPECT_TRUE(S_ISLNK(Lstat(dir_ + "dangling").st_mode));
  EXPECT_TRUE(Read(dir_ + "made-through-the-link") == payload_);
  EXPECT_EQ(Names(), (std::set<std::string>{"sub", "link", "dangling", "made-through-the-link"}));
}

// Device nodes of our own, the same as /dev/null and /dev/full: written into, never replaced,
// and a full device is a failure that says so.
TEST_F(FileWriter, DevicesAreWrittenIntoAndAFullOneFails) {
  if (mknod((dir_ + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod((dir_ + "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
  }
  EXPECT_EQ(tools::WriteOutput(dir_ + "null", payload_), "");
  const std::string error = tools::WriteOutput(dir_ + "full", payload_);
  EXPECT_NE(error.find(dir_ + "full: "), std::string::npos) << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  for (const auto& [name, minor] : {std::pair{"null", 3u}, std::pair{"full", 7u}}) {
    const struct stat st = Lstat(dir_ + name);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << name;
    EXPECT_EQ(st.st_rdev, makedev(1, minor)) << name;
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"null", "full"}));
}

// A FIFO and a listening socket: the reader on the other side gets every byte, and the FIFO or
// the socket is still there after. A writer that replaced them instead leaves the readers
// nothing, and they give up rather than wait for ever: the FIFO's reader sees its end when the
// test lets go of the FIFO, the socket's waits five seconds for a connection.
TEST_F(FileWriter, FifosAndSocketsAreWrittenInto) {
  const std::string fifo = dir_ + "fifo", socket_path = dir_ + "socket";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Open for both, which does not wait: the reader's open returns at once.
  const int fifo_holder = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fifo_holder, 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  std::string from_fifo, from_socket;
  std::thread fifo_reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    from_fifo = ReadAll(fd);
    close(fd);
  });
  std::thread socket_reader([&] {
    pollfd wait{listener, POLLIN, 0};
    if (poll(&wait, 1, 5000) != 1) return;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    from_socket = ReadAll(fd);
    close(fd);
  });
  EXPECT_EQ(tools::WriteOutput(fifo, payload_), "");
  EXPECT_EQ(tools::WriteOutput(socket_path, payload_), "");
  close(fifo_holder);
  fifo_reader.join();
  socket_reader.join();
  close(listener);
  EXPECT_EQ(from_fifo.size(), payload_.size());
  EXPECT_TRUE(from_fifo == payload_);
  EXPECT_EQ(from_socket.size(), payload_.size());
  EXPECT_TRUE(from_socket == payload_);
  EXPECT_TRUE(S_ISFIFO(Lstat(fifo).st_mode));
  EXPECT_TRUE(S_ISSOCK(Lstat(socket_path).st_mode));
  EXPECT_EQ(Names(), (std::set<std::string>{"fifo", "socket"}));
}

// /proc/self/fd/N names an open file, not a path: its contents go into that file, even when it
// has no name any more (the link reads "PATH (deleted)" then).
TEST_F(FileWriter, AFileNamedThroughProcIsWrittenInto) {
  const std::string path = dir_ + "open";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(tools::WriteOutput("/proc/self/fd/" + std::to_string(fd), payload_), "");
  lseek(fd, 0, SEEK_SET);
  EXPECT_TRUE(ReadAll(fd) == payload_);
  close(fd);
  EXPECT_EQ(Names(), std::set<std::string>{});
}

// What cannot be written is a failure naming the path and the reason, and stays as it was: a
// file without a write permission (also for root, who could), a folder, a name in a folder
// that is not there.
TEST_F(FileWriter, WhatIsNotWritableIsRefusedAndLeftAlone) {
  Write(dir_ + "read-only", "old", 0444);
  Write(dir_ + "no-access", "old", 0);
  fs::create_directory(dir_ + "folder");
  const struct {
    std::string name, reason;
  } cases[] = {{"read-only", "Permission denied"},
               {"no-access", "Permission denied"},
               {"folder", "Is a directory"},
               {"missing/file", "No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = tools::WriteOutput(dir_ + c.name, payload_);
    EXPECT_EQ(error.find(dir_ + c.name + ": "), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_TRUE(Read(dir_ + "read-only") == "old");
  EXPECT_EQ(Lstat(dir_ + "read-only").st_mode & 07777, 0444);
  EXPECT_TRUE(Read(dir_ + "no-access") == "old");
  EXPECT_TRUE(fs::is_empty(dir_ + "folder"));
  EXPECT_EQ(Names(), (std::set<std::string>{"read-only", "no-access", "folder"}));
}

}  // namespace
