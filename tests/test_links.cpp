// Path-link rules.
#include "mzl_map.h"

#include <gtest/gtest.h>
