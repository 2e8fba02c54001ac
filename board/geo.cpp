#include "board/geo.h"
