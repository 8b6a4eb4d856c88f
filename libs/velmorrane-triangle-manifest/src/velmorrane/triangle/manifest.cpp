#include "velmorrane/triangle/manifest.hpp"
