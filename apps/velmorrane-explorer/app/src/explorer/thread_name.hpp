// Names the calling thread, so it can be told apart in a debugger.
#pragma once

namespace velmorrane::explorer {

void name_this_thread(const char* name);

}  // namespace velmorrane::explorer
