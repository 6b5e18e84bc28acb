#pragma once
#include "paint/b.h"
