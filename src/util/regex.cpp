#include "util/regex.h"
