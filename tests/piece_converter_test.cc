#include "frontend/piece_converter.h"

#include <gtest/gtest.h>

int placeholder;
