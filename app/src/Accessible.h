#pragma once
// How the program's windows and its link present themselves to screen
// readers, beyond what Qt's own accessible widgets say.
namespace ondavex {

// Installs the factory once per process: the main and information windows
// as windows (Qt calls a plain top-level widget a client area), the
// information window's link label as a link with its address, the
// progress window as a dialog that reports itself modal while it is.
void InstallAccessibleFactory();

}  // namespace ondavex
