/*
 * Uses the macOS form of pthread_setname_np, which takes only a name.
 */
#include "explorer/thread_name.hpp"

#include <pthread.h>

namespace velmorrane::explorer {

void name_this_thread(const char* name) { pthread_setname_np(name); }

}  // namespace velmorrane::explorer
