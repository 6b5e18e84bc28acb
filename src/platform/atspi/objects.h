// What the interfaces of the tree's objects share (objects.cpp, text_interface.cpp): the object
// a handler is called for, and how handlers and property getters of a node are laid out for the
// connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "a11y_bus.h"

namespace platform::atspi {

// The window of an object other than the application, while it is on the screen.
AccessibleWindow* WindowOf(const Node& node);

inline Node& NodeOf(void* object) {
  return *static_cast<Node*>(object);
}

// A method of a node: F reads its arguments and fills the reply.
template <void (*F)(Node&, wire::Reader&, Reply&)>
void Handle(void* object, wire::Reader& arguments, Reply& reply) {
  F(NodeOf(object), arguments, reply);
}

// A property of a node: F writes the value of the property it is asked for.
template <void (*F)(Node&, std::string_view, wire::Writer&)>
void Get(void* object, std::string_view property, wire::Writer& value) {
  F(NodeOf(object), property, value);
}

// A reference to an object: its bus name and path.
inline void WriteReference(wire::Writer& out, std::string_view name, std::string_view path) {
  out.BeginStruct();
  out.String(name);
  out.String(path);
}

// org.a11y.atspi.Text, on the error box's message (text_interface.cpp).
BusInterface TextInterface();

}  // namespace platform::atspi
