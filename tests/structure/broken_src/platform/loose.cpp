// Code loose in platform/, beside the interface, rather than in a folder of its own.
#include "platform/platform.h"
