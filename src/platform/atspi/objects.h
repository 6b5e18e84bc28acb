// What the interfaces of the tree's objects share (objects.cpp, text_interface.cpp): the
// vtables' entries, laid out by hand (the library's macros would refer to a symbol of the
// library at link time, which the program does not link), the object a handler is called for,
// replies built in place, and the wrappers that keep exceptions out of the library.
#pragma once

#include <cstdint>

#include "a11y_bus.h"

namespace platform::atspi {

sd_bus_vtable Entry(std::uint8_t type);
sd_bus_vtable Start(const SdBus& library);
sd_bus_vtable Method(const char* member, const char* signature, const char* result,
                     sd_bus_message_handler_t handler);
sd_bus_vtable Property(const char* member, const char* signature, sd_bus_property_get_t get,
                       sd_bus_property_set_t set = nullptr);

// The window of an object other than the application, while it is on the screen.
AccessibleWindow* WindowOf(const Node& node);

inline Node& NodeOf(void* userdata) {
  return *static_cast<Node*>(userdata);
}

inline SdBus& Library(const Node& node) {
  return node.bus->library();
}

// A reply with one array of strings or references, built in place.
class ArrayReply {
 public:
  ArrayReply(SdBus& library, sd_bus_message* call, const char* contents) : library_(library) {
    ok_ = library_.sd_bus_message_new_method_return(call, &reply_) >= 0 &&
          library_.sd_bus_message_open_container(reply_, 'a', contents) >= 0;
  }
  ~ArrayReply() {
    if (reply_) library_.sd_bus_message_unref(reply_);
  }
  ArrayReply(const ArrayReply&) = delete;
  ArrayReply& operator=(const ArrayReply&) = delete;
  template <typename... Values>
  void Add(const char* types, Values... values) {
    ok_ = ok_ && library_.sd_bus_message_append(reply_, types, values...) >= 0;
  }
  int Send() {
    if (!ok_ || library_.sd_bus_message_close_container(reply_) < 0) return -ENOMEM;
    return library_.sd_bus_send(nullptr, reply_, nullptr);
  }

 private:
  SdBus& library_;
  sd_bus_message* reply_ = nullptr;
  bool ok_ = false;
};

// Every handler runs inside the library's dispatch: nothing may be thrown through it.
template <int (*F)(Node&, sd_bus_message*, sd_bus_error*)>
int Handle(sd_bus_message* call, void* userdata, sd_bus_error* error) noexcept {
  try {
    return F(NodeOf(userdata), call, error);
  } catch (...) {
    return -ENOMEM;
  }
}

template <int (*F)(Node&, const char*, sd_bus_message*)>
int Get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
        void* userdata, sd_bus_error*) noexcept {
  try {
    return F(NodeOf(userdata), property, reply);
  } catch (...) {
    return -ENOMEM;
  }
}

// org.a11y.atspi.Text, on the error box's message (text_interface.cpp).
InterfaceTable TextInterface(const SdBus& library);

}  // namespace platform::atspi
