/// @file
/// Every public header of daziduza2.
#pragma once

#include <daziduza2/common.hpp>
#include <daziduza2/cuvect2.hpp>
#include <daziduza2/cuvect2f.hpp>
#include <daziduza2/cuvect3.hpp>
#include <daziduza2/cuvect3f.hpp>
#include <daziduza2/cuvect4.hpp>
#include <daziduza2/cuvect4f.hpp>
#include <daziduza2/device_results.hpp>
#include <daziduza2/launch.hpp>
#include <daziduza2/qelcuarray.hpp>
#include <daziduza2/qelcuarray_dops.hpp>
#include <daziduza2/qelcugeom.hpp>
#include <daziduza2/qelcumath.hpp>
#include <daziduza2/qelcurarray.hpp>
#include <daziduza2/revov_comp128.hpp>
#include <daziduza2/revov_comp64.hpp>
#include <daziduza2/revov_cudafunctions.hpp>
#include <daziduza2/revov_random.hpp>
#include <daziduza2/runtime.hpp>
