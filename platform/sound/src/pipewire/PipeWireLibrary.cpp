// Loading the PipeWire client library by its soname at the first sound.
#include "PipeWireLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::sound::detail {

bool LoadPipeWire(std::string& Why) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    // Kept for the life of the process: its threads may run to the end.
    void* library = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      failure = std::string("cannot load libpipewire-0.3.so.0: ") + (why ? why : "not found");
      return;
    }
    bool complete = true;
#define TONEGEN_PIPEWIRE_LOAD(Name)                   \
  if (void* address = dlsym(library, #Name))          \
    Name = reinterpret_cast<decltype(Name)>(address); \
  else if (complete) {                                \
    complete = false;                                 \
    failure = "libpipewire-0.3.so.0 has no " #Name;   \
  }
    TONEGEN_PIPEWIRE_FUNCTIONS(TONEGEN_PIPEWIRE_LOAD)
#undef TONEGEN_PIPEWIRE_LOAD
    if (complete) pw_init(nullptr, nullptr);
  });
  Why = failure;
  return failure.empty();
}

}  // namespace platform::sound::detail
