// The upper layer using the lower one: allowed.
#pragma once
#include "xml/Upward.h"
