#pragma once

namespace quorvex::test {

// Whether something accepts TCP connections on 127.0.0.1:port.
bool acceptsOnLoopback(int port);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();

}  // namespace quorvex::test
