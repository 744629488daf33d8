#pragma once
// The PulseAudio client library, loaded when the first sound is asked for:
// a command that plays nothing maps none of it (nor the codec libraries it
// brings). The pulse backend's code calls the functions by their own names;
// inside this namespace those names are the pointers filled by LoadPulse.
#include <pulse/pulseaudio.h>

#include <string>

// Every libpulse function the sound layer calls; one that is missing from
// here fails the link (the library itself is not linked).
#define TONEGEN_PULSE_FUNCTIONS(X)     \
  X(pa_bytes_to_usec)                  \
  X(pa_channel_map_init_auto)          \
  X(pa_channel_map_init_stereo)        \
  X(pa_context_connect)                \
  X(pa_context_disconnect)             \
  X(pa_context_errno)                  \
  X(pa_context_get_sink_info_by_index) \
  X(pa_context_get_sink_input_info)    \
  X(pa_context_get_state)              \
  X(pa_context_new_with_proplist)      \
  X(pa_context_ref)                    \
  X(pa_context_set_sink_input_volume)  \
  X(pa_context_set_state_callback)     \
  X(pa_context_unref)                  \
  X(pa_cvolume_equal)                  \
  X(pa_cvolume_init)                   \
  X(pa_cvolume_max)                    \
  X(pa_cvolume_set)                    \
  X(pa_frame_size)                     \
  X(pa_gettimeofday)                   \
  X(pa_operation_cancel)               \
  X(pa_operation_get_state)            \
  X(pa_operation_unref)                \
  X(pa_proplist_free)                  \
  X(pa_proplist_new)                   \
  X(pa_proplist_sets)                  \
  X(pa_stream_begin_write)             \
  X(pa_stream_cancel_write)            \
  X(pa_stream_connect_playback)        \
  X(pa_stream_cork)                    \
  X(pa_stream_disconnect)              \
  X(pa_stream_drain)                   \
  X(pa_stream_flush)                   \
  X(pa_stream_get_buffer_attr)         \
  X(pa_stream_get_context)             \
  X(pa_stream_get_device_index)        \
  X(pa_stream_get_index)               \
  X(pa_stream_get_sample_spec)         \
  X(pa_stream_get_state)               \
  X(pa_stream_get_time)                \
  X(pa_stream_get_timing_info)         \
  X(pa_stream_is_corked)               \
  X(pa_stream_new_with_proplist)       \
  X(pa_stream_set_state_callback)      \
  X(pa_stream_set_underflow_callback)  \
  X(pa_stream_set_write_callback)      \
  X(pa_stream_unref)                   \
  X(pa_stream_update_timing_info)      \
  X(pa_stream_writable_size)           \
  X(pa_stream_write)                   \
  X(pa_strerror)                       \
  X(pa_sw_volume_from_linear)          \
  X(pa_sw_volume_to_linear)            \
  X(pa_threaded_mainloop_free)         \
  X(pa_threaded_mainloop_get_api)      \
  X(pa_threaded_mainloop_in_thread)    \
  X(pa_threaded_mainloop_lock)         \
  X(pa_threaded_mainloop_new)          \
  X(pa_threaded_mainloop_set_name)     \
  X(pa_threaded_mainloop_signal)       \
  X(pa_threaded_mainloop_start)        \
  X(pa_threaded_mainloop_stop)         \
  X(pa_threaded_mainloop_unlock)       \
  X(pa_threaded_mainloop_wait)         \
  X(pa_timeval_add)                    \
  X(pa_usec_to_bytes)

namespace platform::sound::detail {

// A pointer of a function's own type and name: an unqualified call in this
// namespace finds it before the global declaration (and, as it is no
// function, without argument-dependent lookup).
#define TONEGEN_PULSE_POINTER(Name) inline decltype(&::Name) Name = nullptr;
TONEGEN_PULSE_FUNCTIONS(TONEGEN_PULSE_POINTER)
#undef TONEGEN_PULSE_POINTER

// Loads the library once and fills every pointer; false, with the reason in
// Why, when it or one of its functions cannot be found. Later calls return
// the first outcome. Thread-safe.
bool LoadPulse(std::string& Why);

}  // namespace platform::sound::detail
