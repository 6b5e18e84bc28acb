#pragma once
// A layer above, named in angle brackets.
#include <paint/a.h>
