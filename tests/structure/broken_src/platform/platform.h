#pragma once
#include "paint/a.h"
