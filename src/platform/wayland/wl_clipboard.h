// The seat's clipboard: the text we offer (the error box's, on Ctrl+C), and the transfers of it
// to the clients that paste it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/registry.h"
#include "wl_library.h"

namespace platform::wayland {

class Connection;

class Clipboard {
 public:
  Clipboard(Connection& connection, wl_seat* seat);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // Offers text as the selection, in answer to the input event with serial, until another
  // client takes it.
  void Offer(std::string text, std::uint32_t serial);

  // From the listeners.
  void OnSend(wl_data_source* source, int fd);
  void OnCancelled(wl_data_source* source);

 private:
  struct Transfer {
    int fd;
    std::string text;
    std::size_t written = 0;
    std::unique_ptr<loop::Watch> watch;  // the loop's, while the pipe is full
  };
  // Writes what the pipe takes now; true when the transfer is over (done or failed).
  bool Write(Transfer& transfer);
  void End(int fd);

  Connection& connection_;
  wl_data_device* device_ = nullptr;
  wl_data_source* source_ = nullptr;
  std::string text_;
  std::vector<Transfer> transfers_;
};

}  // namespace platform::wayland
