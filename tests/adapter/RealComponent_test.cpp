#include "HostFolder.h"

#include <gtest/gtest.h>
