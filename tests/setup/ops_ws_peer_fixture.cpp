// The session tests' codec fixture, shared with the setup step tests.
#include "session/ws_peer_fixture.cpp"
