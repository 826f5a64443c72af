#pragma once
// The error codes are part of the public interface.
#include "brevane/error.hpp"
