#pragma once
#include <X11/Xlib.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "forms/components.h"
#include "platform/platform.h"
