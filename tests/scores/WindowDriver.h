#pragma once
// Driving the score windows in tests; everything they need is the shared widget driving.

#include "WidgetDriver.h"
