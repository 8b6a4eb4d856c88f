// A socket that is not inherited by programs the engine starts. The calls
// differ between the systems; one file per system implements this, chosen by
// the build.
#pragma once

namespace velmorrane::self_hosted {

enum class SocketMode { Blocking, NonBlocking };

// A stream socket of `family` with close-on-exec set, or -1 (errno set).
int open_socket(int family, SocketMode mode);

}  // namespace velmorrane::self_hosted
