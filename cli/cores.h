#pragma once
// How many threads the machine gives this process: the processors it may run on (its
// affinity mask, which a container or taskset narrows), else the processors online.

namespace brightpost::cli {

int UsableCores();

}  // namespace brightpost::cli
