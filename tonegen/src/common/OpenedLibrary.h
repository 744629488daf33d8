#pragma once
// A C library opened when it is first needed rather than with the program:
// a command that never writes FLAC or resamples maps none of it (nor what
// it brings), and starts sooner. The library stays open for the process.
#include <dlfcn.h>

#include <string>

namespace tonegen::common {

class OpenedLibrary {
 public:
  // Soname: the file to open ("libFLAC.so.12"); Shown: its name in messages.
  OpenedLibrary(const char* Soname, const char* Shown) : FShown(Shown) {
    FHandle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
      const char* Why = ::dlerror();
      FError = "cannot load " + FShown + ": " + (Why ? Why : "not found");
    }
  }

  // Function is left null, and the first missing name kept as the error.
  template <typename F>
  void Bind(const char* Symbol, F& Function) {
    Function = FHandle ? reinterpret_cast<F>(::dlsym(FHandle, Symbol)) : nullptr;
    if (!Function && FError.empty()) FError = FShown + " has no " + Symbol;
  }

  // Why it cannot be used, or empty.
  const std::string& Error() const { return FError; }

 private:
  std::string FShown;
  std::string FError;
  void* FHandle = nullptr;
};

}  // namespace tonegen::common
