#pragma once
#include "paint/a.h"
#include "forms/application.h"
