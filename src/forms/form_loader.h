// Loading a stored form into a form object: the classes a stored form may create its controls
// from, and ReadState, which applies a stored form to a form.
#pragma once

#include <cstdint>
#include <span>

#include "forms/controls.h"
#include "forms/published.h"
#include "formstream/tree.h"

// Creates the controls the stored form lists, as children of form, sets the properties of the
// form and of each control, fills in the published fields and binds the events to the published
// methods. form must be of the class that published describes. Throws EStoredForm (from
// forms/property_reader.h) naming the object and property that do not fit, and the line of the
// text form they came from, if they did.
void ReadState(TForm& form, const TPublishedTable& published, const formstream::Object& root);
// The same from a binary form stream. Throws formstream::FormStreamError for a malformed stream.
void ReadState(TForm& form, const TPublishedTable& published, std::span<const std::uint8_t> stream);
