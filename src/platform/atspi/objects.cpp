// The objects of the tree as clients see them: the AT-SPI interfaces Accessible, Application,
// Component and Action (Text is in text_interface.cpp), and the Cache, each a vtable whose
// handlers read the bridge's windows as they are now.
#include <array>
#include <clocale>
#include <cstring>
#include <string_view>

#include "carpet_version.h"
#include "objects.h"
#include "platform/widgets/painter.h"
#include "protocol.h"
#include "text/utf8.h"

namespace platform::atspi {

namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kNotSupported[] = "org.freedesktop.DBus.Error.NotSupported";
constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr char kClick[] = "click";

// --- What each object is: the mapping (tree.h), for the object a node names now.

TreeNode TreeOf(const Node& node) {
  return {node.kind, WindowOf(node), node.child};
}

const widgets::Button* ButtonOf(const Node& node) {
  return ButtonOf(TreeOf(node));
}

std::size_t ChildCount(const Node& node) {
  if (node.kind == Node::Kind::kApplication) return node.bus->state().windows.size();
  AccessibleWindow* window = WindowOf(node);
  if (node.kind != Node::Kind::kWindow || !window) return 0;
  return FirstButton(*window) + window->Buttons().buttons().size();
}

std::string PathOfChild(const Node& node, std::size_t index) {
  if (node.kind == Node::Kind::kApplication) {
    return WindowPath(node.bus->state().windows[index].id);
  }
  return atspi::ChildPath(node.window_id, index);
}

std::string Name(const Node& node) {
  return node.kind == Node::Kind::kApplication ? kCarpetName : NameOf(TreeOf(node));
}

// --- Replies.

int ReplyReference(const Node& node, sd_bus_message* call, const std::string& name,
                   const std::string& path) {
  return Library(node).sd_bus_reply_method_return(call, "(so)", name.c_str(), path.c_str());
}

int ReplyNull(const Node& node, sd_bus_message* call) {
  return ReplyReference(node, call, "", kNullPath);
}

// --- org.a11y.atspi.Accessible

int AccessibleProperty(Node& node, const char* property, sd_bus_message* reply) {
  SdBus& library = Library(node);
  const std::string_view name(property);
  if (name == "Name") return library.sd_bus_message_append(reply, "s", Name(node).c_str());
  if (name == "Description" || name == "AccessibleId") {
    return library.sd_bus_message_append(reply, "s", "");
  }
  if (name == "Locale") {
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    return library.sd_bus_message_append(reply, "s", locale ? locale : "C");
  }
  if (name == "ChildCount") {
    return library.sd_bus_message_append(reply, "i", static_cast<std::int32_t>(ChildCount(node)));
  }
  if (name == "Parent") {
    const A11yBus& bus = *node.bus;
    std::string parent_name = bus.unique_name(), parent_path = kRootPath;
    if (node.kind == Node::Kind::kApplication) {
      parent_name = bus.desktop_name();
      parent_path = bus.desktop_name().empty() ? kNullPath : bus.desktop_path();
    } else if (node.kind != Node::Kind::kWindow) {
      parent_path = WindowPath(node.window_id);
    }
    return library.sd_bus_message_append(reply, "(so)", parent_name.c_str(), parent_path.c_str());
  }
  return -ENOENT;
}

int GetChildAtIndex(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::int32_t index = 0;
  if (Library(node).sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
  if (index < 0 || static_cast<std::size_t>(index) >= ChildCount(node)) {
    return Library(node).sd_bus_error_set(error, kInvalidArgs, "no child at that index");
  }
  return ReplyReference(node, call, node.bus->unique_name(),
                        PathOfChild(node, static_cast<std::size_t>(index)));
}

int GetChildren(Node& node, sd_bus_message* call, sd_bus_error*) {
  ArrayReply reply(Library(node), call, "(so)");
  const std::size_t count = ChildCount(node);
  for (std::size_t i = 0; i < count; ++i) {
    reply.Add("(so)", node.bus->unique_name().c_str(), PathOfChild(node, i).c_str());
  }
  return reply.Send();
}

int GetIndexInParent(Node& node, sd_bus_message* call, sd_bus_error*) {
  std::int32_t index = -1;
  if (node.kind == Node::Kind::kWindow) {
    if (const auto at = node.bus->state().IndexOf(node.window_id)) {
      index = static_cast<std::int32_t>(*at);
    }
  } else if (node.kind != Node::Kind::kApplication) {
    index = static_cast<std::int32_t>(node.child);
  }
  return Library(node).sd_bus_reply_method_return(call, "i", index);
}

int GetRelationSet(Node& node, sd_bus_message* call, sd_bus_error*) {
  return ArrayReply(Library(node), call, "(ua(so))").Send();
}

int GetRole(Node& node, sd_bus_message* call, sd_bus_error*) {
  return Library(node).sd_bus_reply_method_return(call, "u",
                                                  static_cast<std::uint32_t>(RoleOf(TreeOf(node))));
}

int GetRoleName(Node& node, sd_bus_message* call, sd_bus_error*) {
  return Library(node).sd_bus_reply_method_return(call, "s", RoleName(RoleOf(TreeOf(node))));
}

int GetState(Node& node, sd_bus_message* call, sd_bus_error*) {
  const auto words = StatesOf(TreeOf(node));
  return Library(node).sd_bus_reply_method_return(call, "au", 2u, words[0], words[1]);
}

int GetAttributes(Node& node, sd_bus_message* call, sd_bus_error*) {
  ArrayReply reply(Library(node), call, "{ss}");
  if (node.kind == Node::Kind::kApplication) reply.Add("{ss}", "toolkit", kCarpetName);
  return reply.Send();
}

int GetApplication(Node& node, sd_bus_message* call, sd_bus_error*) {
  return ReplyReference(node, call, node.bus->unique_name(), kRootPath);
}

int GetInterfaces(Node& node, sd_bus_message* call, sd_bus_error*) {
  ArrayReply reply(Library(node), call, "s");
  for (const char* name : {kAccessible, kApplication, kComponent, kAction, kText}) {
    if (HasInterface(node, name)) reply.Add("s", name);
  }
  return reply.Send();
}

// --- org.a11y.atspi.Application, on the root

int ApplicationProperty(Node& node, const char* property, sd_bus_message* reply) {
  SdBus& library = Library(node);
  const std::string_view name(property);
  if (name == "ToolkitName") return library.sd_bus_message_append(reply, "s", kCarpetName);
  if (name == "Version") return library.sd_bus_message_append(reply, "s", kCarpetVersion);
  if (name == "AtspiVersion") return library.sd_bus_message_append(reply, "s", "2.1");
  if (name == "Id") return library.sd_bus_message_append(reply, "i", node.bus->application_id());
  return -ENOENT;
}

int SetApplicationId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                     void* userdata, sd_bus_error*) noexcept {
  Node& node = NodeOf(userdata);
  std::int32_t id = 0;
  if (Library(node).sd_bus_message_read(value, "i", &id) < 0) return -EINVAL;
  node.bus->application_id() = id;
  return 1;
}

int GetLocale(Node& node, sd_bus_message* call, sd_bus_error*) {
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  return Library(node).sd_bus_reply_method_return(call, "s", locale ? locale : "C");
}

int GetApplicationBusAddress(Node& node, sd_bus_message* call, sd_bus_error*) {
  // No bus of its own: clients stay on the accessibility bus.
  return Library(node).sd_bus_reply_method_return(call, "s", "");
}

// --- org.a11y.atspi.Component

// A coordinate kind as a client sends it; an error for any other number.
int BadCoordType(Node& node, sd_bus_error* error) {
  return Library(node).sd_bus_error_set(error, kInvalidArgs, "no such coordinate type");
}

bool KnownCoordType(std::uint32_t type) {
  return type <= static_cast<std::uint32_t>(CoordType::kParent);
}

int GetExtents(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::uint32_t type = 0;
  if (Library(node).sd_bus_message_read(call, "u", &type) < 0) return -EINVAL;
  if (!KnownCoordType(type)) return BadCoordType(node, error);
  const Extents box = ExtentsOf(TreeOf(node), type).value_or(Extents{});
  return Library(node).sd_bus_reply_method_return(call, "(iiii)", box.x, box.y, box.width,
                                                  box.height);
}

int GetPosition(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::uint32_t type = 0;
  if (Library(node).sd_bus_message_read(call, "u", &type) < 0) return -EINVAL;
  if (!KnownCoordType(type)) return BadCoordType(node, error);
  const Extents box = ExtentsOf(TreeOf(node), type).value_or(Extents{});
  return Library(node).sd_bus_reply_method_return(call, "ii", box.x, box.y);
}

int GetSize(Node& node, sd_bus_message* call, sd_bus_error*) {
  const Extents box =
      ExtentsOf(TreeOf(node), static_cast<std::uint32_t>(CoordType::kWindow)).value_or(Extents{});
  return Library(node).sd_bus_reply_method_return(call, "ii", box.width, box.height);
}

int Contains(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::int32_t x = 0, y = 0;
  std::uint32_t type = 0;
  if (Library(node).sd_bus_message_read(call, "iiu", &x, &y, &type) < 0) return -EINVAL;
  if (!KnownCoordType(type)) return BadCoordType(node, error);
  const auto box = ExtentsOf(TreeOf(node), type);
  return Library(node).sd_bus_reply_method_return(call, "b", box && box->Contains(x, y) ? 1 : 0);
}

int GetAccessibleAtPoint(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::int32_t x = 0, y = 0;
  std::uint32_t type = 0;
  if (Library(node).sd_bus_message_read(call, "iiu", &x, &y, &type) < 0) return -EINVAL;
  if (!KnownCoordType(type)) return BadCoordType(node, error);
  const std::size_t count = ChildCount(node);
  for (std::size_t i = 0; i < count; ++i) {
    Node* child = node.bus->Resolve(PathOfChild(node, i).c_str());
    const auto box = child ? ExtentsOf(TreeOf(*child), type) : std::nullopt;
    if (box && box->Contains(x, y)) {
      return ReplyReference(node, call, node.bus->unique_name(), PathOfChild(node, i));
    }
  }
  return ReplyNull(node, call);
}

int GetLayer(Node& node, sd_bus_message* call, sd_bus_error*) {
  const Layer layer = node.kind == Node::Kind::kWindow ? Layer::kWindow : Layer::kWidget;
  return Library(node).sd_bus_reply_method_return(call, "u", static_cast<std::uint32_t>(layer));
}

int GetMDIZOrder(Node& node, sd_bus_message* call, sd_bus_error*) {
  const std::int16_t order = node.kind == Node::Kind::kWindow ? 0 : -1;
  return Library(node).sd_bus_reply_method_return(call, "n", order);
}

int GrabFocus(Node& node, sd_bus_message* call, sd_bus_error*) {
  return Library(node).sd_bus_reply_method_return(call, "b", 0);
}

int GetAlpha(Node& node, sd_bus_message* call, sd_bus_error*) {
  return Library(node).sd_bus_reply_method_return(call, "d", 1.0);
}

// --- org.a11y.atspi.Action, on the buttons: one action, the click.

int ActionProperty(Node& node, const char* property, sd_bus_message* reply) {
  if (std::string_view(property) != "NActions") return -ENOENT;
  return Library(node).sd_bus_message_append(reply, "i", std::int32_t{1});
}

// Replies with the text the action's index asks for, or an error for another index.
int ReplyActionText(Node& node, sd_bus_message* call, sd_bus_error* error, const char* text) {
  std::int32_t index = 0;
  if (Library(node).sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
  if (index != 0) return Library(node).sd_bus_error_set(error, kInvalidArgs, "no such action");
  return Library(node).sd_bus_reply_method_return(call, "s", text);
}

int GetActionName(Node& node, sd_bus_message* call, sd_bus_error* error) {
  return ReplyActionText(node, call, error, kClick);
}

int GetActionDescription(Node& node, sd_bus_message* call, sd_bus_error* error) {
  return ReplyActionText(node, call, error, "Clicks the button");
}

int GetKeyBinding(Node& node, sd_bus_message* call, sd_bus_error* error) {
  return ReplyActionText(node, call, error, "");
}

int GetActions(Node& node, sd_bus_message* call, sd_bus_error*) {
  ArrayReply reply(Library(node), call, "(sss)");
  reply.Add("(sss)", kClick, "Clicks the button", "");
  return reply.Send();
}

int DoAction(Node& node, sd_bus_message* call, sd_bus_error*) {
  std::int32_t index = 0;
  if (Library(node).sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
  AccessibleWindow* window = WindowOf(node);
  const bool done = index == 0 && window && ButtonOf(node) && !window->InputBlocked();
  if (done) {
    node.bus->state().AskClick({node.window_id, node.child - FirstButton(*window)});
  }
  return Library(node).sd_bus_reply_method_return(call, "b", done ? 1 : 0);
}

int NotSupported(Node& node, sd_bus_message*, sd_bus_error* error) {
  return Library(node).sd_bus_error_set(error, kNotSupported, nullptr);
}

// --- org.a11y.atspi.Cache: nothing is offered in bulk, so clients ask each object itself.

int GetItems(sd_bus_message* call, void* userdata, sd_bus_error*) noexcept {
  SdBus& library = static_cast<A11yBus*>(userdata)->library();
  return library.sd_bus_reply_method_return(call, "a((so)(so)(so)iiassusau)", 0u);
}

}  // namespace

AccessibleWindow* WindowOf(const Node& node) {
  if (node.kind == Node::Kind::kApplication) return nullptr;
  ShownWindow* shown = node.bus->state().Find(node.window_id);
  return shown ? shown->window : nullptr;
}

sd_bus_vtable Entry(std::uint8_t type) {
  sd_bus_vtable entry;
  // The library reads every byte of an entry, also those of union members not used.
  std::memset(&entry, 0, sizeof entry);
  entry.type = type;
  return entry;
}

sd_bus_vtable Start(const SdBus& library) {
  sd_bus_vtable entry = Entry(_SD_BUS_VTABLE_START);
  entry.x.start.element_size = sizeof(sd_bus_vtable);
  entry.x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
  entry.x.start.vtable_format_reference = library.sd_bus_object_vtable_format;
  return entry;
}

// Every member is open to every client of the accessibility bus, as a toolkit's are. Without
// the mark, the library would ask the bus for each caller's credentials before each call, and
// wait for the answer: a call on a slow bus would stall the window, and the calls that come in
// meanwhile pile up unread.
sd_bus_vtable Method(const char* member, const char* signature, const char* result,
                     sd_bus_message_handler_t handler) {
  sd_bus_vtable entry = Entry(_SD_BUS_VTABLE_METHOD);
  entry.flags = SD_BUS_VTABLE_UNPRIVILEGED;
  entry.x.method = {member, signature, result, handler, 0, ""};
  return entry;
}

sd_bus_vtable Property(const char* member, const char* signature, sd_bus_property_get_t get,
                       sd_bus_property_set_t set) {
  sd_bus_vtable entry = Entry(set ? _SD_BUS_VTABLE_WRITABLE_PROPERTY : _SD_BUS_VTABLE_PROPERTY);
  if (set) entry.flags = SD_BUS_VTABLE_UNPRIVILEGED;
  entry.x.property = {member, signature, get, set, 0};
  return entry;
}

bool HasInterface(const Node& node, const char* interface) {
  const std::string_view name(interface);
  if (name == kAccessible) return true;
  switch (node.kind) {
    case Node::Kind::kApplication:
      return name == kApplication;
    case Node::Kind::kWindow:
      return name == kComponent;
    case Node::Kind::kLabel:
      return name == kComponent || name == kText;
    case Node::Kind::kButton:
      return name == kComponent || name == kAction;
  }
  return false;
}

std::vector<InterfaceTable> ObjectInterfaces(const SdBus& library) {
  const sd_bus_vtable end = Entry(_SD_BUS_VTABLE_END);
  std::vector<InterfaceTable> tables;
  tables.push_back({kAccessible,
                    {Start(library), Property("Name", "s", Get<AccessibleProperty>),
                     Property("Description", "s", Get<AccessibleProperty>),
                     Property("Parent", "(so)", Get<AccessibleProperty>),
                     Property("ChildCount", "i", Get<AccessibleProperty>),
                     Property("Locale", "s", Get<AccessibleProperty>),
                     Property("AccessibleId", "s", Get<AccessibleProperty>),
                     Method("GetChildAtIndex", "i", "(so)", Handle<GetChildAtIndex>),
                     Method("GetChildren", "", "a(so)", Handle<GetChildren>),
                     Method("GetIndexInParent", "", "i", Handle<GetIndexInParent>),
                     Method("GetRelationSet", "", "a(ua(so))", Handle<GetRelationSet>),
                     Method("GetRole", "", "u", Handle<GetRole>),
                     Method("GetRoleName", "", "s", Handle<GetRoleName>),
                     Method("GetLocalizedRoleName", "", "s", Handle<GetRoleName>),
                     Method("GetState", "", "au", Handle<GetState>),
                     Method("GetAttributes", "", "a{ss}", Handle<GetAttributes>),
                     Method("GetApplication", "", "(so)", Handle<GetApplication>),
                     Method("GetInterfaces", "", "as", Handle<GetInterfaces>), end}});
  tables.push_back(
      {kApplication,
       {Start(library), Property("ToolkitName", "s", Get<ApplicationProperty>),
        Property("Version", "s", Get<ApplicationProperty>),
        Property("AtspiVersion", "s", Get<ApplicationProperty>),
        Property("Id", "i", Get<ApplicationProperty>, SetApplicationId),
        Method("GetLocale", "u", "s", Handle<GetLocale>),
        Method("GetApplicationBusAddress", "", "s", Handle<GetApplicationBusAddress>), end}});
  tables.push_back(
      {kComponent,
       {Start(library), Method("Contains", "iiu", "b", Handle<Contains>),
        Method("GetAccessibleAtPoint", "iiu", "(so)", Handle<GetAccessibleAtPoint>),
        Method("GetExtents", "u", "(iiii)", Handle<GetExtents>),
        Method("GetPosition", "u", "ii", Handle<GetPosition>),
        Method("GetSize", "", "ii", Handle<GetSize>), Method("GetLayer", "", "u", Handle<GetLayer>),
        Method("GetMDIZOrder", "", "n", Handle<GetMDIZOrder>),
        Method("GrabFocus", "", "b", Handle<GrabFocus>),
        Method("GetAlpha", "", "d", Handle<GetAlpha>),
        Method("SetExtents", "iiiiu", "b", Handle<NotSupported>),
        Method("SetPosition", "iiu", "b", Handle<NotSupported>),
        Method("SetSize", "ii", "b", Handle<NotSupported>), end}});
  tables.push_back({kAction,
                    {Start(library), Property("NActions", "i", Get<ActionProperty>),
                     Method("GetDescription", "i", "s", Handle<GetActionDescription>),
                     Method("GetName", "i", "s", Handle<GetActionName>),
                     Method("GetLocalizedName", "i", "s", Handle<GetActionName>),
                     Method("GetKeyBinding", "i", "s", Handle<GetKeyBinding>),
                     Method("GetActions", "", "a(sss)", Handle<GetActions>),
                     Method("DoAction", "i", "b", Handle<DoAction>), end}});
  tables.push_back(TextInterface(library));
  return tables;
}

InterfaceTable CacheInterface(const SdBus& library) {
  return {"org.a11y.atspi.Cache",
          {Start(library), Method("GetItems", "", "a((so)(so)(so)iiassusau)", GetItems),
           Entry(_SD_BUS_VTABLE_END)}};
}

}  // namespace platform::atspi
