#pragma once
// The PipeWire client library, loaded when the first sound is asked for, as
// the PulseAudio one is (PulseLibrary.h): a command that plays nothing maps
// none of it. Inside this namespace the functions' own names are pointers
// filled by LoadPipeWire.
#include <pipewire/pipewire.h>

#include <string>

// Every libpipewire function the sound layer calls; the library is not
// linked, so one missing here fails the link.
#define TONEGEN_PIPEWIRE_FUNCTIONS(X) \
  X(pw_init)                          \
  X(pw_context_connect)               \
  X(pw_context_destroy)               \
  X(pw_context_new)                   \
  X(pw_core_disconnect)               \
  X(pw_properties_new)                \
  X(pw_properties_set)                \
  X(pw_proxy_destroy)                 \
  X(pw_stream_add_listener)           \
  X(pw_stream_connect)                \
  X(pw_stream_dequeue_buffer)         \
  X(pw_stream_destroy)                \
  X(pw_stream_disconnect)             \
  X(pw_stream_flush)                  \
  X(pw_stream_get_node_id)            \
  X(pw_stream_get_state)              \
  X(pw_stream_get_time_n)             \
  X(pw_stream_new)                    \
  X(pw_stream_queue_buffer)           \
  X(pw_stream_set_active)             \
  X(pw_stream_set_control)            \
  X(pw_stream_update_params)          \
  X(pw_thread_loop_destroy)           \
  X(pw_thread_loop_get_loop)          \
  X(pw_thread_loop_get_time)          \
  X(pw_thread_loop_in_thread)         \
  X(pw_thread_loop_lock)              \
  X(pw_thread_loop_new)               \
  X(pw_thread_loop_signal)            \
  X(pw_thread_loop_start)             \
  X(pw_thread_loop_stop)              \
  X(pw_thread_loop_timed_wait_full)   \
  X(pw_thread_loop_unlock)

namespace platform::sound::detail {

#define TONEGEN_PIPEWIRE_POINTER(Name) inline decltype(&::Name) Name = nullptr;
TONEGEN_PIPEWIRE_FUNCTIONS(TONEGEN_PIPEWIRE_POINTER)
#undef TONEGEN_PIPEWIRE_POINTER

// Loads the library once, fills every pointer and initialises it; false,
// with the reason in Why, when it or one of its functions cannot be found.
// Later calls return the first outcome. Thread-safe.
bool LoadPipeWire(std::string& Why);

}  // namespace platform::sound::detail
