/// @file
/// Shared constants and launch defaults, included by every source of the library.
#pragma once

#include <daziduza2/detail/config.hpp>
#include <daziduza2/detail/constants.hpp>
