// A lower layer reaching up, and into Qt: both reported.
#pragma once
#include <QString>

#include "wizard/Down.h"
