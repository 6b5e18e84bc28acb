#pragma once
#include "x11_window.h"
