/// @file
/// The vectors and matrices of every dimension and precision.
#pragma once

#include <daziduza2/cuvect2.hpp>
#include <daziduza2/cuvect2f.hpp>
#include <daziduza2/cuvect3.hpp>
#include <daziduza2/cuvect3f.hpp>
#include <daziduza2/cuvect4.hpp>
#include <daziduza2/cuvect4f.hpp>
