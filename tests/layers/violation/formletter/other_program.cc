// A fixture of the layer test: one program's folder including another program's header.
#include "exchange/exchange_line.h"
