// The tools ended in the middle of writing an output: by SIGINT, SIGTERM or SIGHUP they end as
// the signal says and leave neither the output nor a temporary file; under a limit on the size
// of a file they say so and exit with 2, leaving nothing either. The writes are made to stall
// (stall_writes.so) so that the signal finds the temporary file there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Tool {
  const char* name;
  // The command line, with OUT for the folder the output goes into.
  std::vector<std::string> (*args)(const std::string& out);
};

const Tool kTools[] = {
    {"form-compiler",
     [](const std::string& out) {
       return std::vector<std::string>{FORM_COMPILER, FORM_SOURCE, "-o", out + "/TFORM1.bin"};
     }},
    {"carpet-render",
     [](const std::string& out) {
       return std::vector<std::string>{CARPET_RENDER, "--png", out + "/carpet.png"};
     }},
    {"icon-maker",
     [](const std::string& out) {
       return std::vector<std::string>{ICON_MAKER, out};
     }},
};

struct Started {
  pid_t pid = -1;
  std::string err_path;
};

// Starts the tool with standard error into a file; setup runs in the child before exec.
template <typename Setup>
Started Start(const std::vector<std::string>& args, const std::string& dir,
              const std::vector<std::string>& env, Setup setup) {
  Started run{-1, dir + "/stderr"};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  environment.push_back("PATH=/usr/bin:/bin");
  // A sanitizer build's runtime would refuse a preloaded library that comes before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":verify_asan_link_order=0");
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  run.pid = fork();
  if (run.pid == 0) {
    const int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    // The signals as a shell in the foreground leaves them to a command it starts.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(s, SIG_DFL);
    setup();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return run;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool HasHiddenFile(const std::string& dir) {
  for (const auto& name : Names(dir)) {
    if (name.starts_with('.')) return true;
  }
  return false;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToolsInterrupted : public ::testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "tools-interrupted-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A folder for one run's output, apart from its standard error.
  std::string OutputFolder(const std::string& what) {
    const std::string out = dir_ + "/" + what;
    fs::create_directory(out);
    return out;
  }

  std::string dir_;
};

TEST_P(ToolsInterrupted, AnEndingSignalLeavesNothingHalfWritten) {
  const Tool& tool = GetParam();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string out = OutputFolder(std::string("signal-") + std::to_string(signal));
    Started run = Start(tool.args(out), dir_, {"LD_PRELOAD=" STALL_WRITES}, [] {});
    ASSERT_GT(run.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    while (!HasHiddenFile(out) && std::chrono::steady_clock::now() < deadline) {
      ended = waitpid(run.pid, &status, WNOHANG) == run.pid;
      if (ended) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool caught = HasHiddenFile(out);
    if (!ended) {
      kill(run.pid, signal);
      status = Wait(run.pid);
    }
    ASSERT_TRUE(caught) << tool.name << " made no temporary file; stderr: " << Slurp(run.err_path);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ", " << Slurp(run.err_path);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(Names(out), std::vector<std::string>{}) << tool.name << " left files behind";
  }
}

TEST_P(ToolsInterrupted, AFileSizeLimitIsAWriteError) {
  const Tool& tool = GetParam();
  const std::string out = OutputFolder("limited");
  Started run = Start(tool.args(out), dir_, {}, [] {
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_GT(run.pid, 0);
  const int status = Wait(run.pid);
  const std::string err = Slurp(run.err_path);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ", stderr: " << err;
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_NE(err.find(std::string(tool.name) + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("write error: File too large"), std::string::npos) << err;
  for (const auto& name : Names(out)) {
    EXPECT_FALSE(name.starts_with('.')) << tool.name << " left " << name;
  }

  // Standard error a file already past the limit: the message cannot be written, and the exit
  // still says what happened.
  const std::string again = OutputFolder("limited-stderr");
  Started full = Start(tool.args(again), dir_, {}, [] {
    const std::string filler(200, 'x');
    if (write(STDERR_FILENO, filler.data(), filler.size()) < 0) _exit(126);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_GT(full.pid, 0);
  const int full_status = Wait(full.pid);
  ASSERT_TRUE(WIFEXITED(full_status)) << "status " << full_status;
  EXPECT_EQ(WEXITSTATUS(full_status), 2);
  EXPECT_FALSE(HasHiddenFile(again)) << tool.name << " left a temporary file";
}

INSTANTIATE_TEST_SUITE_P(EachTool, ToolsInterrupted, ::testing::ValuesIn(kTools),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
