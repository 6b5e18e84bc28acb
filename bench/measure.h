// What the end-to-end benchmarks measure with: durations in milliseconds, a process's peak
// resident set, and the quantiles they report.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

template <class Rep, class Period>
double Ms(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The peak resident set (VmHWM) of a running process, in KiB; 0 when it cannot be read.
inline long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The resident set of a running process by what is mapped (a file's name, "[heap]", "[stack]",
// "anonymous" for the rest), in KiB, from /proc/PID/smaps; empty when it cannot be read.
inline std::map<std::string, long> RssByMapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> rss;
  std::string line, name;
  while (std::getline(smaps, line)) {
    // A mapping's first line: address range, permissions, offset, device, inode, then the name.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      std::size_t at = 0;
      for (int field = 0; field < 5 && at != std::string::npos; ++field) {
        at = line.find_first_not_of(' ', line.find(' ', at));
      }
      name = at == std::string::npos ? "anonymous" : line.substr(at);
      if (const std::size_t slash = name.rfind('/'); slash != std::string::npos && name[0] == '/') {
        name = name.substr(slash + 1);
      }
    } else if (line.rfind("Rss:", 0) == 0) {
      rss[name] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return rss;
}

// The value below which a share q of the values lie, between the two nearest ones.
inline double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}
