#pragma once
namespace ondavex {
// SIGINT and SIGTERM end the program like closing the main window: the
// handler only writes to a socket pair, whose other end the event loop
// watches and answers with Terminate().
void InstallQuitOnSignals();
}  // namespace ondavex
