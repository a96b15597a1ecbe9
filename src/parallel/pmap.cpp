#include "parallel/pmap.h"
