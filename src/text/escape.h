// Text from outside (a stored form, the environment) made fit for a message on a terminal or in
// a box: printable ASCII as is, every other byte (control characters, NUL, DEL, the bytes of
// UTF-8) and the backslash as \xNN, so no such text can send escape sequences or cut a message
// short.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string Escaped(std::string_view s);
// The same between double quotes, a quote inside escaped too.
std::string Quoted(std::string_view s);

}  // namespace text
