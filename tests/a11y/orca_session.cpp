/*
 * Starts Orca under Python with a home folder of its own and reads back from its log what it says.
 * The constructor launches the process with the log's path as an argument; Said parses that log
 * afresh at each call, and WaitToSay polls Said until a wanted text turns up at or after a given
 * index. AnotherRuns needs no instance, so a test can ask it before it constructs one.
 */
#include "orca_session.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace a11y {

Orca::Orca(Desktop& desktop, const Buses& buses) : dir_(buses.dir() + "/orca") {
  std::filesystem::create_directories(dir_ + "/prefs");
  process_ = desktop.Run(
      {"/usr/bin/python3", ORCA_HEADLESS, Log(), dir_ + "/prefs"}, buses.Environment(),
      {"HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_DATA_HOME=" + dir_ + "/data",
       "XDG_CACHE_HOME=" + dir_ + "/cache", "GSETTINGS_BACKEND=memory", "LANG=C.UTF-8"});
}

bool Orca::AnotherRuns() {
  std::error_code error;
  // If /proc cannot be opened, this overload gives the end iterator instead of throwing, and the
  // answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A process may end between the listing and this read; it is then passed over.
    if (!std::getline(comm, name) || name != "orca") continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Uid:")) {
        std::istringstream uids(line.substr(4));
        unsigned long real = 0;
        if (uids >> real && real == getuid()) return true;
        break;
      }
    }
  }
  return false;
}

std::vector<std::string> Orca::Said() const {
  std::ifstream file(Log());
  std::vector<std::string> said;
  constexpr std::string_view kMark = "SPEECH OUTPUT: '";
  for (std::string line; std::getline(file, line);) {
    const auto at = line.find(kMark);
    if (at == std::string::npos) continue;
    const auto start = at + kMark.size();
    // The utterance is followed by the voice: "{...}", " {...}", " voice=...", or nothing.
    auto end = line.find("'{", start);
    // Quotes inside the utterance are skipped: 'it's on' voice=x yields it's on.
    if (end == std::string::npos) end = line.find("' {", start);
    if (end == std::string::npos) end = line.find("' voice=", start);
    if (end == std::string::npos) end = line.rfind('\'');
    // Without a closing quote rfind finds the opening one, at start - 1, and the line is dropped.
    if (end != std::string::npos && end >= start) said.push_back(line.substr(start, end - start));
  }
  return said;
}

bool Orca::WaitToSay(const std::string& text, std::size_t from, Milliseconds timeout) {
  return gui::WaitUntil(
      [&] {
        const auto said = Said();
        for (std::size_t i = from; i < said.size(); ++i) {
          if (said[i].find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

}  // namespace a11y
