// FreeType in the drawing layer, the second include by macro.
#include <ft2build.h>
#include FT_FREETYPE_H
