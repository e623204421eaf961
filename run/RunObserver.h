#pragma once

// The observer of a run is part of the library interface.
#include "orvane/events.h"
