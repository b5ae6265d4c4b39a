#pragma once
// A fixture of the layer test: a format header that includes the ui layer above it.
#include "common/format/codec.h"
#include "common/ui/ui.h"
