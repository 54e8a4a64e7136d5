#pragma once

#include "views/CursorPayload.h"
