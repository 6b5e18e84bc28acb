/*
 * Builds a form's controls from a parsed tree and connects them to the form's published fields and
 * methods. The root must match the published class; its properties are read first, then each child
 * is looked up in a small class table, created, parented, assigned to its field and given its
 * properties. Errors are raised at the first thing that does not fit, which leaves the form partly
 * loaded.
 */
#include "forms/form_loader.h"

#include <memory>
#include <string>
#include <string_view>

#include "forms/property_reader.h"
#include "formstream/binary_reader.h"
#include "formstream/names.h"

namespace {

// The classes a stored form can create its controls from.
struct ClassEntry {
  std::string_view name;
  std::unique_ptr<TControl> (*create)(TComponent* owner);
};
template <class T>
std::unique_ptr<TControl> Create(TComponent* owner) {
  return std::make_unique<T>(owner);
}
// A class missing here cannot appear in a stored form, and names are compared with exact case.
constexpr ClassEntry kClasses[] = {
    {"TButton", &Create<TButton>},
    {"TPaintBox", &Create<TPaintBox>},
};

const ClassEntry* FindClass(std::string_view name) {
  for (const ClassEntry& entry : kClasses) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void ReadProperties(TControl& control, const formstream::Object& object,
                    const TPublishedTable& published, TForm& form) {
  const TPropertyReader reader(published, form, object);
  for (const formstream::Property& property : object.properties) {
    // False means that neither the class nor its bases took the name, which ends the load.
    if (!control.ReadProperty(property, reader)) reader.Fail(property, "no such property");
  }
}

}  // namespace

void ReadState(TForm& form, const TPublishedTable& published, const formstream::Object& root) {
  using formstream::Escaped;
  if (root.class_name != published.ClassName) {
    FailStream(root, "the stored form is of class " + Escaped(root.class_name) + ", not " +
                         std::string(published.ClassName));
  }
  // The form keeps this pointer, so the table must outlive it.
  form.published_ = &published;
  form.Name = root.name;
  ReadProperties(form, root, published, form);

  for (const formstream::Object& child : root.children) {
    const ClassEntry* entry = FindClass(child.class_name);
    if (entry == nullptr) FailStream(child, "unknown class " + Escaped(child.class_name));
    if (!child.children.empty()) {
      FailStream(child, "a " + Escaped(child.class_name) + " holds no controls");
    }

    // The form owns the control before anything else can fail, so an error further on does not
    // leak it.
    TControl& control = static_cast<TControl&>(form.InsertComponent(entry->create(&form)));
    control.Name = child.name;
    control.SetParent(&form);
    for (const TPublishedField& field : published.Fields) {
      // A child with no matching field is fine; a matching field that refuses the control's class
      // is an error.
      if (field.Name == child.name && !field.Assign(form, control)) {
        FailStream(child, "the field " + Escaped(child.name) + " of " +
                              std::string(published.ClassName) + " is not of class " +
                              Escaped(child.class_name));
      }
    }
    ReadProperties(control, child, published, form);
  }

  // A field left empty would fail much later, at the first use; say so now.
  for (const TPublishedField& field : published.Fields) {
    bool found = false;
    for (const formstream::Object& child : root.children) found = found || child.name == field.Name;
    if (!found) {
      FailStream(root, "no component " + std::string(field.Name) + " for the field of that name");
    }
  }
}

void ReadState(TForm& form, const TPublishedTable& published,
               std::span<const std::uint8_t> stream) {
  ReadState(form, published, formstream::ReadBinary(stream));
}
