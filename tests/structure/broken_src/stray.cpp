#include <vector>
#include "stray.h"
