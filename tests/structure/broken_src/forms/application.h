#pragma once
#include "forms/components.h"
#include "platform/x11/x11.h"
