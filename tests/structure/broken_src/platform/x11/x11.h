#pragma once
#include "platform/platform.h"
#include "forms/components.h"
