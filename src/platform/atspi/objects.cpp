// The objects of the tree as clients see them: the AT-SPI interfaces Accessible, Application,
// Component and Action (Text is in text_interface.cpp), and the Cache, each a table of methods
// and properties whose handlers read the bridge's windows as they are now.
#include <array>
#include <clocale>
#include <optional>
#include <string_view>

#include "carpet_version.h"
#include "objects.h"
#include "platform/widgets/painter.h"
#include "protocol.h"
#include "text/utf8.h"

namespace platform::atspi {

namespace {

// GetInterfaces lists these names, HasInterface compares against them by content, and the tables
// below are registered under them.
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kNotSupported[] = "org.freedesktop.DBus.Error.NotSupported";
constexpr char kClick[] = "click";

// --- What each object is: the mapping (tree.h), for the object a node names now.

TreeNode TreeOf(const Node& node) {
  // Looks the window up anew on each call, so the node's window may be null here, as it is for the
  // application or a window that is gone.
  return {node.kind, WindowOf(node), node.child};
}

const widgets::Button* ButtonOf(const Node& node) {
  // Picks the overload that takes a TreeNode, so this is no recursion.
  return ButtonOf(TreeOf(node));
}

// A window's buttons come after its first FirstButton(window) children, all in one run of indexes:
// with FirstButton at 1 and two buttons there are 3 children, 0 to 2. Labels, buttons and a window
// that is gone have none.
std::size_t ChildCount(const Node& node) {
  if (node.kind == Node::Kind::kApplication) return node.bus->state().windows.size();
  AccessibleWindow* window = WindowOf(node);
  if (node.kind != Node::Kind::kWindow || !window) return 0;
  return FirstButton(*window) + window->Buttons().buttons().size();
}

// The index must be below ChildCount, as windows[index] is not checked. The path is only put
// together here; whether it still names an object is for Resolve to find out.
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

void ReplyNull(Reply& reply) {
  // The answer where no object fits: an empty bus name with the null path, rather than an error.
  WriteReference(reply.body, "", kNullPath);
}

// --- org.a11y.atspi.Accessible

void AccessibleProperty(Node& node, std::string_view name, wire::Writer& value) {
  // Serves all the properties in the Accessible table. Parent has no test of its own and falls
  // through to the end, so a property added to the table needs one here, or it would be answered
  // with a reference to the parent.
  if (name == "Name") return value.String(Name(node));
  if (name == "Description" || name == "AccessibleId") return value.String("");
  if (name == "Locale") {
    // With a null locale, setlocale only reports the current setting and changes nothing.
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    return value.String(locale ? locale : "C");
  }
  if (name == "ChildCount") return value.Int32(static_cast<std::int32_t>(ChildCount(node)));
  // The parent.
  const A11yBus& bus = *node.bus;
  // These first values are right for a window, whose parent is the root on the bridge's own
  // connection; the branches below change them for the other kinds.
  std::string parent_name = bus.unique_name(), parent_path = kRootPath;
  if (node.kind == Node::Kind::kApplication) {
    parent_name = bus.desktop_name();
    // The application's parent is the desktop, under another bus name. While that name is empty,
    // the path becomes the null one, so that the two together make a null reference.
    parent_path = bus.desktop_name().empty() ? kNullPath : bus.desktop_path();
  } else if (node.kind != Node::Kind::kWindow) {
    parent_path = WindowPath(node.window_id);
  }
  WriteReference(value, parent_name, parent_path);
}

void GetChildAtIndex(Node& node, wire::Reader& arguments, Reply& reply) {
  // A missing argument becomes -1 and so fails the same range check as a negative index. The sign
  // is tested before the cast, which would turn -1 into a huge number.
  const std::int32_t index = arguments.Int32().value_or(-1);
  if (index < 0 || static_cast<std::size_t>(index) >= ChildCount(node)) {
    return reply.Error(kInvalidArgs, "no child at that index");
  }
  WriteReference(reply.body, node.bus->unique_name(),
                 PathOfChild(node, static_cast<std::size_t>(index)));
}

void GetChildren(Node& node, wire::Reader&, Reply& reply) {
  const auto array = reply.body.BeginArray('(');
  // Counts once and lists in index order, so the position in this array is the index that
  // GetChildAtIndex takes.
  const std::size_t count = ChildCount(node);
  for (std::size_t i = 0; i < count; ++i) {
    WriteReference(reply.body, node.bus->unique_name(), PathOfChild(node, i));
  }
  reply.body.EndArray(array);
}

void GetIndexInParent(Node& node, wire::Reader&, Reply& reply) {
  // Stays -1 for the application and for a window that the state no longer lists.
  std::int32_t index = -1;
  if (node.kind == Node::Kind::kWindow) {
    if (const auto at = node.bus->state().IndexOf(node.window_id)) {
      index = static_cast<std::int32_t>(*at);
    }
  } else if (node.kind != Node::Kind::kApplication) {
    // The index runs over all children of the window, not over the buttons alone, as in
    // PathOfChild.
    index = static_cast<std::int32_t>(node.child);
  }
  reply.body.Int32(index);
}

// An empty array, of elements that begin with element.
void EmptyArray(wire::Writer& out, char element) {
  // The inner call runs first and leaves a length of 0, which EndArray then writes again. The
  // element type still matters, since '(' pads to 8 bytes even with no elements.
  out.EndArray(out.BeginArray(element));
}

void GetRelationSet(Node&, wire::Reader&, Reply& reply) {
  EmptyArray(reply.body, '(');
}

void GetRole(Node& node, wire::Reader&, Reply& reply) {
  reply.body.Uint32(static_cast<std::uint32_t>(RoleOf(TreeOf(node))));
}

void GetRoleName(Node& node, wire::Reader&, Reply& reply) {
  reply.body.String(RoleName(RoleOf(TreeOf(node))));
}

void GetState(Node& node, wire::Reader&, Reply& reply) {
  // The states are a set of bits in two 32-bit words, and both are sent even when one is 0.
  const auto words = StatesOf(TreeOf(node));
  const auto array = reply.body.BeginArray('u');
  reply.body.Uint32(words[0]);
  reply.body.Uint32(words[1]);
  reply.body.EndArray(array);
}

void GetAttributes(Node& node, wire::Reader&, Reply& reply) {
  const auto array = reply.body.BeginArray('{');
  // Only the application has an attribute; the others reply with an empty dictionary. BeginStruct
  // puts the entry on 8 bytes, as a{ss} needs.
  if (node.kind == Node::Kind::kApplication) {
    reply.body.BeginStruct();
    reply.body.String("toolkit");
    reply.body.String(kCarpetName);
  }
  reply.body.EndArray(array);
}

void GetApplication(Node& node, wire::Reader&, Reply& reply) {
  WriteReference(reply.body, node.bus->unique_name(), kRootPath);
}

void GetInterfaces(Node& node, wire::Reader&, Reply& reply) {
  const auto array = reply.body.BeginArray('s');
  // Filters by HasInterface so that the two cannot disagree. A new interface has to be added to
  // both this list and that function.
  for (const char* name : {kAccessible, kApplication, kComponent, kAction, kText}) {
    if (HasInterface(node, name)) reply.body.String(name);
  }
  reply.body.EndArray(array);
}

// --- org.a11y.atspi.Application, on the root

void ApplicationProperty(Node& node, std::string_view name, wire::Writer& value) {
  // The last line answers for Id without testing the name, so a further property needs its test
  // before it.
  if (name == "ToolkitName") return value.String(kCarpetName);
  if (name == "Version") return value.String(kCarpetVersion);
  if (name == "AtspiVersion") return value.String("2.1");
  value.Int32(node.bus->application_id());
}

// Takes the bare object because it goes into the table without the Handle or Get wrapper.
// application_id() gives a reference, so this stores the number that Id reads back; a value that
// cannot be read stores 0.
void SetApplicationId(void* object, wire::Reader& value) {
  NodeOf(object).bus->application_id() = value.Int32().value_or(0);
}

// The table declares a "u" argument, but it is not read: every request gets the locale of
// LC_MESSAGES.
void GetLocale(Node&, wire::Reader&, Reply& reply) {
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  reply.body.String(locale ? locale : "C");
}

void GetApplicationBusAddress(Node&, wire::Reader&, Reply& reply) {
  // No bus of its own: clients stay on the accessibility bus.
  reply.body.String("");
}

// --- org.a11y.atspi.Component

// A coordinate kind as a client sends it; nullopt (and the reply an error) for any other number.
std::optional<std::uint32_t> CoordTypeOf(std::optional<std::uint32_t> type, Reply& reply) {
  // Everything up to kParent is let through, so a kind numbered above it would be refused until
  // this bound is moved. A missing argument fails here too.
  if (type && *type <= static_cast<std::uint32_t>(CoordType::kParent)) return type;
  reply.Error(kInvalidArgs, "no such coordinate type");
  return std::nullopt;
}

void GetExtents(Node& node, wire::Reader& arguments, Reply& reply) {
  const auto type = CoordTypeOf(arguments.Uint32(), reply);
  if (!type) return;
  // An object without a box is reported as all zeros, not as an error.
  const Extents box = ExtentsOf(TreeOf(node), *type).value_or(Extents{});
  // The reply's type is "(iiii)", one structure. GetPosition and GetSize return "ii", two separate
  // values, and so begin none.
  reply.body.BeginStruct();
  for (const std::int32_t value : {box.x, box.y, box.width, box.height}) reply.body.Int32(value);
}

void GetPosition(Node& node, wire::Reader& arguments, Reply& reply) {
  const auto type = CoordTypeOf(arguments.Uint32(), reply);
  if (!type) return;
  const Extents box = ExtentsOf(TreeOf(node), *type).value_or(Extents{});
  reply.body.Int32(box.x);
  reply.body.Int32(box.y);
}

void GetSize(Node& node, wire::Reader&, Reply& reply) {
  // The method has no coordinate argument, so window coordinates are asked for and only the width
  // and height are used.
  const Extents box =
      ExtentsOf(TreeOf(node), static_cast<std::uint32_t>(CoordType::kWindow)).value_or(Extents{});
  reply.body.Int32(box.width);
  reply.body.Int32(box.height);
}

// A point and its kind of coordinates, as Contains and GetAccessibleAtPoint take them.
struct Point {
  std::int32_t x, y;
  std::uint32_t type;
};

// Reads in the order of the signature "iiu". A body too short for x or y is also too short for the
// type, so CoordTypeOf has then already put an error in the reply when this returns nullopt.
std::optional<Point> PointOf(wire::Reader& arguments, Reply& reply) {
  const auto x = arguments.Int32();
  const auto y = arguments.Int32();
  const auto type = CoordTypeOf(arguments.Uint32(), reply);
  if (!x || !y || !type) return std::nullopt;
  return Point{*x, *y, *type};
}

void Contains(Node& node, wire::Reader& arguments, Reply& reply) {
  const auto point = PointOf(arguments, reply);
  if (!point) return;
  const auto box = ExtentsOf(TreeOf(node), point->type);
  // No box means false. The coordinates are compared in the kind the client named, since the box
  // was asked for in that same kind.
  reply.body.Boolean(box && box->Contains(point->x, point->y));
}

void GetAccessibleAtPoint(Node& node, wire::Reader& arguments, Reply& reply) {
  const auto point = PointOf(arguments, reply);
  if (!point) return;
  // Looks at direct children only: on the application it finds a window, not a button within it,
  // and on a label or button the loop does not run. Where boxes overlap, the child with the lowest
  // index wins.
  const std::size_t count = ChildCount(node);
  for (std::size_t i = 0; i < count; ++i) {
    // The path is resolved to a node so that the box can be asked for; a child that no longer
    // resolves is passed over.
    Node* child = node.bus->Resolve(PathOfChild(node, i));
    const auto box = child ? ExtentsOf(TreeOf(*child), point->type) : std::nullopt;
    if (box && box->Contains(point->x, point->y)) {
      return WriteReference(reply.body, node.bus->unique_name(), PathOfChild(node, i));
    }
  }
  ReplyNull(reply);
}

void GetLayer(Node& node, wire::Reader&, Reply& reply) {
  // The application counts as a widget here, since only windows get the window layer.
  const Layer layer = node.kind == Node::Kind::kWindow ? Layer::kWindow : Layer::kWidget;
  reply.body.Uint32(static_cast<std::uint32_t>(layer));
}

void GetMDIZOrder(Node& node, wire::Reader&, Reply& reply) {
  // Each window reports 0, so this says nothing about which of them is in front; -1 stands for the
  // other kinds.
  reply.body.Int16(node.kind == Node::Kind::kWindow ? 0 : -1);
}

void GrabFocus(Node&, wire::Reader&, Reply& reply) {
  // Replies false without moving the focus, which tells the client that the request had no effect.
  reply.body.Boolean(false);
}

void GetAlpha(Node&, wire::Reader&, Reply& reply) {
  reply.body.Double(1.0);
}

// --- org.a11y.atspi.Action, on the buttons: one action, the click.

void ActionProperty(Node&, std::string_view, wire::Writer& value) {
  // NActions is the only property in the table, so the name is not looked at. The 1 goes with
  // index 0 being the only one that ReplyActionText and DoAction accept.
  value.Int32(1);
}

// Replies with the text the action's index asks for, or an error for another index.
void ReplyActionText(wire::Reader& arguments, Reply& reply, const char* text) {
  // An empty optional is also unequal to 0, so a missing index gives the same error as a wrong
  // one.
  if (arguments.Int32() != 0) return reply.Error(kInvalidArgs, "no such action");
  reply.body.String(text);
}

void GetActionName(Node&, wire::Reader& arguments, Reply& reply) {
  ReplyActionText(arguments, reply, kClick);
}

void GetActionDescription(Node&, wire::Reader& arguments, Reply& reply) {
  ReplyActionText(arguments, reply, "Clicks the button");
}

void GetKeyBinding(Node&, wire::Reader& arguments, Reply& reply) {
  ReplyActionText(arguments, reply, "");
}

void GetActions(Node&, wire::Reader&, Reply& reply) {
  const auto array = reply.body.BeginArray('(');
  reply.body.BeginStruct();
  // Name, description and key binding, in the order of "(sss)". These repeat what the three single
  // getters reply, so change them together.
  for (const char* text : {kClick, "Clicks the button", ""}) reply.body.String(text);
  reply.body.EndArray(array);
}

void DoAction(Node& node, wire::Reader& arguments, Reply& reply) {
  const auto index = arguments.Int32();
  AccessibleWindow* window = WindowOf(node);
  // The order guards the pointer: window is tested before InputBlocked is called on it. An index
  // that is missing or not 0, an object that is no button, or a window whose input is blocked
  // gives false rather than an error.
  const bool done = index == 0 && window && ButtonOf(node) && !window->InputBlocked();
  if (done) {
    // Turns the child's index into one among the buttons: with FirstButton at 1, child 2 is button
    // 1. The subtraction cannot wrap for a button, since buttons start at FirstButton.
    node.bus->state().AskClick({node.window_id, node.child - FirstButton(*window)});
  }
  reply.body.Boolean(done);
}

// Stands behind the setters of extents, position and size: they are declared with their full
// signatures but answer with an error.
void NotSupported(Node&, wire::Reader&, Reply& reply) {
  reply.Error(kNotSupported);
}

// --- org.a11y.atspi.Cache: nothing is offered in bulk, so clients ask each object itself.

void GetItems(void*, wire::Reader&, Reply& reply) {
  EmptyArray(reply.body, '(');
}

}  // namespace

// Null for the application and once the window's id is no longer found, so callers test the result
// each time and should not keep it.
AccessibleWindow* WindowOf(const Node& node) {
  if (node.kind == Node::Kind::kApplication) return nullptr;
  ShownWindow* shown = node.bus->state().Find(node.window_id);
  return shown ? shown->window : nullptr;
}

// Each kind has Accessible and, beyond it, only what its case names: Text is for labels, Action
// for buttons. The name is compared by content, so any pointer to a string will do, but not null.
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

// Lists the interfaces of all kinds of object together; which of them one object has is for
// HasInterface to say. In each method the strings after its name are the types of its arguments
// and of its reply, so a handler has to read and write just those values in that order.
// GetLocalizedRoleName shares its handler with GetRoleName, so both give the same text.
std::vector<BusInterface> ObjectInterfaces() {
  std::vector<BusInterface> tables;
  tables.push_back({kAccessible,
                    {{"GetChildAtIndex", "i", "(so)", Handle<GetChildAtIndex>},
                     {"GetChildren", "", "a(so)", Handle<GetChildren>},
                     {"GetIndexInParent", "", "i", Handle<GetIndexInParent>},
                     {"GetRelationSet", "", "a(ua(so))", Handle<GetRelationSet>},
                     {"GetRole", "", "u", Handle<GetRole>},
                     {"GetRoleName", "", "s", Handle<GetRoleName>},
                     {"GetLocalizedRoleName", "", "s", Handle<GetRoleName>},
                     {"GetState", "", "au", Handle<GetState>},
                     {"GetAttributes", "", "a{ss}", Handle<GetAttributes>},
                     {"GetApplication", "", "(so)", Handle<GetApplication>},
                     {"GetInterfaces", "", "as", Handle<GetInterfaces>}},
                    {{"Name", "s", Get<AccessibleProperty>},
                     {"Description", "s", Get<AccessibleProperty>},
                     {"Parent", "(so)", Get<AccessibleProperty>},
                     {"ChildCount", "i", Get<AccessibleProperty>},
                     {"Locale", "s", Get<AccessibleProperty>},
                     {"AccessibleId", "s", Get<AccessibleProperty>}}});
  // Id is the one property here with a setter.
  tables.push_back({kApplication,
                    {{"GetLocale", "u", "s", Handle<GetLocale>},
                     {"GetApplicationBusAddress", "", "s", Handle<GetApplicationBusAddress>}},
                    {{"ToolkitName", "s", Get<ApplicationProperty>},
                     {"Version", "s", Get<ApplicationProperty>},
                     {"AtspiVersion", "s", Get<ApplicationProperty>},
                     {"Id", "i", Get<ApplicationProperty>, SetApplicationId}}});
  tables.push_back({kComponent,
                    {{"Contains", "iiu", "b", Handle<Contains>},
                     {"GetAccessibleAtPoint", "iiu", "(so)", Handle<GetAccessibleAtPoint>},
                     {"GetExtents", "u", "(iiii)", Handle<GetExtents>},
                     {"GetPosition", "u", "ii", Handle<GetPosition>},
                     {"GetSize", "", "ii", Handle<GetSize>},
                     {"GetLayer", "", "u", Handle<GetLayer>},
                     {"GetMDIZOrder", "", "n", Handle<GetMDIZOrder>},
                     {"GrabFocus", "", "b", Handle<GrabFocus>},
                     {"GetAlpha", "", "d", Handle<GetAlpha>},
                     {"SetExtents", "iiiiu", "b", Handle<NotSupported>},
                     {"SetPosition", "iiu", "b", Handle<NotSupported>},
                     {"SetSize", "ii", "b", Handle<NotSupported>}},
                    {}});
  // GetLocalizedName uses the handler of GetName, so clients get the same word from both.
  tables.push_back({kAction,
                    {{"GetDescription", "i", "s", Handle<GetActionDescription>},
                     {"GetName", "i", "s", Handle<GetActionName>},
                     {"GetLocalizedName", "i", "s", Handle<GetActionName>},
                     {"GetKeyBinding", "i", "s", Handle<GetKeyBinding>},
                     {"GetActions", "", "a(sss)", Handle<GetActions>},
                     {"DoAction", "i", "b", Handle<DoAction>}},
                    {{"NActions", "i", Get<ActionProperty>}}});
  tables.push_back(TextInterface());
  return tables;
}

// GetItems is entered without Handle, which is why it takes a bare pointer and not a Node. Its
// long signature is declared in full, though the array is sent empty.
BusInterface CacheInterface() {
  return {"org.a11y.atspi.Cache", {{"GetItems", "", "a((so)(so)(so)iiassusau)", GetItems}}, {}};
}

}  // namespace platform::atspi
