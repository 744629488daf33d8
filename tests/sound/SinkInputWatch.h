#pragma once
// Follows the private test server's playback streams (sink inputs) as the
// server announces them, so a test can see how many it held at once.
#include <pulse/pulseaudio.h>

#include <set>
#include <string>

namespace soundtest {

class SinkInputWatch {
 public:
  // Empty Error() when the watch runs.
  SinkInputWatch();
  ~SinkInputWatch();
  SinkInputWatch(const SinkInputWatch&) = delete;
  SinkInputWatch& operator=(const SinkInputWatch&) = delete;

  const std::string& Error() const { return error_; }

  // Waits until the server has sent every event of what came before the
  // call; false when it does not answer within a few seconds.
  bool Sync();
  // Streams opened since the watch began, and the most there were at once.
  int Opened();
  int MostAtOnce();

 private:
  static void OnEvent(pa_context*, pa_subscription_event_type_t Type, uint32_t Index, void* Self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::string error_;
  std::set<uint32_t> live_;
  int opened_ = 0;
  int most_ = 0;
};

}  // namespace soundtest
