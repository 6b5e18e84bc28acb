/*
 * Reads a binary form stream into a tree and applies it to a form, checking the type of each value
 * on the way. TForm::ReadState drives the work: it creates the children, and every control pulls
 * its values through a TPropertyReader. Event names are resolved against the published table
 * stored in the form, so that table has to be set before properties are read. The checks here
 * throw Exception with the byte offset of the object or property.
 */
#include "forms/form_reader.h"

#include <limits>
#include <memory>

#include "forms/controls.h"
#include "formstream/binary_reader.h"

namespace {

// An unnamed object is described by its class instead.
std::string Describe(const formstream::Object& object) {
  return "object " + (object.name.empty() ? object.class_name : object.name);
}

// The classes a stored form can create its controls from.
struct ClassEntry {
  std::string_view name;
  std::unique_ptr<TControl> (*create)(TComponent* owner);
};
template <class T>
std::unique_ptr<TControl> Create(TComponent* owner) {
  return std::make_unique<T>(owner);
}
constexpr ClassEntry kClasses[] = {
    {"TButton", &Create<TButton>},
    {"TPaintBox", &Create<TPaintBox>},
};

// The reader holds references to the form and the object, so it lives no longer than this call.
void ReadProperties(TControl& control, const formstream::Object& object, TForm& form) {
  TPropertyReader reader(form, object);
  for (const formstream::Property& property : object.properties) {
    if (!control.ReadProperty(property, reader)) reader.Fail(property, "no such property");
  }
}

}  // namespace

void FailStream(const formstream::Object& object, std::string_view what) {
  throw Exception("stored form: " + Describe(object) + ": " + std::string(what) + " at offset " +
                  std::to_string(object.offset));
}

void TPropertyReader::Fail(const formstream::Property& property, std::string_view what) const {
  throw Exception("stored form: " + Describe(object_) + ", property \"" + property.name +
                  "\": " + std::string(what) + " at offset " + std::to_string(property.offset));
}

std::int32_t TPropertyReader::Integer(const formstream::Property& property) {
  const formstream::Value& v = property.value;
  if (v.kind != formstream::Value::Kind::kInteger) Fail(property, "an integer was expected");
  // The range is checked before the cast, so that 2147483648, for example, is refused instead of
  // being narrowed to a negative number.
  if (v.integer < std::numeric_limits<std::int32_t>::min() ||
      v.integer > std::numeric_limits<std::int32_t>::max()) {
    Fail(property, "the integer is out of range");
  }
  return static_cast<std::int32_t>(v.integer);
}

std::string TPropertyReader::String(const formstream::Property& property) {
  if (property.value.kind != formstream::Value::Kind::kString) {
    Fail(property, "a string was expected");
  }
  return property.value.text;
}

TNotifyEvent TPropertyReader::Method(const formstream::Property& property) {
  if (property.value.kind != formstream::Value::Kind::kIdent) {
    Fail(property, "a method name was expected");
  }
  // With no table set, the search is skipped and the name is reported as unknown.
  if (const TPublishedTable* published = form_.Published()) {
    for (const TPublishedMethod& method : published->Methods) {
      if (method.Name == property.value.text) return method.Bind(form_);
    }
  }
  // Fail does not return, so no value is needed after it.
  Fail(property, "the form has no published method \"" + property.value.text + "\"");
}

void TForm::ReadState(const TPublishedTable& published, std::span<const std::uint8_t> stream) {
  const formstream::Object root = formstream::ReadBinary(stream);
  if (root.class_name != published.ClassName) {
    FailStream(root, "the stored form is of class " + root.class_name + ", not " +
                         std::string(published.ClassName));
  }
  // Set before any properties are read, because Method looks up the handler through
  // form_.Published().
  published_ = &published;
  Name = root.name;
  ReadProperties(*this, root, *this);

  for (const formstream::Object& child : root.children) {
    const ClassEntry* entry = nullptr;
    for (const ClassEntry& c : kClasses) {
      // The names in the table differ, so at most one entry matches.
      if (c.name == child.class_name) entry = &c;
    }
    if (entry == nullptr) FailStream(child, "unknown class " + child.class_name);
    if (!child.children.empty()) FailStream(child, "a " + child.class_name + " holds no controls");

    // Ownership passes to the form first, so that the control is freed with it if a later step
    // throws.
    TControl& control = static_cast<TControl&>(InsertComponent(entry->create(this)));
    control.Name = child.name;
    control.SetParent(this);
    for (const TPublishedField& field : published.Fields) {
      // Assign is tried just for the field with the child's name; its false result means the
      // classes do not agree.
      if (field.Name == child.name && !field.Assign(*this, control)) {
        FailStream(child, "the field " + child.name + " of " + std::string(published.ClassName) +
                              " is not of class " + child.class_name);
      }
    }
    ReadProperties(control, child, *this);
  }

  // A field left empty would fail much later, at the first use; say so now.
  for (const TPublishedField& field : published.Fields) {
    bool found = false;
    for (const formstream::Object& child : root.children) found = found || child.name == field.Name;
    if (!found)
      FailStream(root, "no component " + std::string(field.Name) + " for the field of that name");
  }
}
