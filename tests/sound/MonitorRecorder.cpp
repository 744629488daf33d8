// Recording the private test server's monitor, and the helpers that analyse what it heard.
#include "MonitorRecorder.h"

#include <pulse/error.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace soundtest {

namespace {
constexpr size_t kBlockFrames = 240;  // 5 ms per read keeps arrival times fine-grained
}

MonitorRecorder::MonitorRecorder() {
  const char* sink = std::getenv("ONDAVEX_PULSE_SINK");
  const std::string device = std::string(sink ? sink : "@DEFAULT_SINK@") + ".monitor";
  const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, kMonitorRate, 2};
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(kBlockFrames * 4);
  int err = 0;
  stream_ = pa_simple_new(nullptr, "monitor-recorder", PA_STREAM_RECORD, device.c_str(),
                          "test monitor", &sampleSpec, nullptr, &attr, &err);
  if (!stream_) {
    error_ = std::string("cannot record ") + device + ": " + pa_strerror(err);
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

MonitorRecorder::~MonitorRecorder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (stream_) pa_simple_free(stream_);
}

void MonitorRecorder::Run() {
  std::vector<int16_t> block(kBlockFrames * 2);
  while (!stop_) {
    int err = 0;
    if (pa_simple_read(stream_, block.data(), block.size() * 2, &err) < 0) return;
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.emplace_back(samples_.size() / 2, now);
    samples_.insert(samples_.end(), block.begin(), block.end());
  }
}

size_t MonitorRecorder::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_.size() / 2;
}

std::vector<int16_t> MonitorRecorder::Samples(size_t From, size_t To) const {
  std::lock_guard<std::mutex> lock(mutex_);
  To = std::min(To, samples_.size() / 2);
  if (From >= To) return {};
  return {samples_.begin() + static_cast<long>(From * 2), samples_.begin() + static_cast<long>(To * 2)};
}

bool MonitorRecorder::WaitForFrames(size_t Count, std::chrono::milliseconds Timeout) const {
  const auto until = Clock::now() + Timeout;
  while (Frames() < Count) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

long MonitorRecorder::WaitForSound(size_t From, int Threshold,
                                   std::chrono::milliseconds Timeout) const {
  const auto until = Clock::now() + Timeout;
  size_t checked = From;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (; checked < samples_.size() / 2; ++checked)
        if (std::abs(samples_[checked * 2]) > Threshold ||
            std::abs(samples_[checked * 2 + 1]) > Threshold)
          return static_cast<long>(checked);
    }
    if (Clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool MonitorRecorder::WaitForQuiet(size_t Span, int Threshold,
                                   std::chrono::milliseconds Timeout) const {
  const auto until = Clock::now() + Timeout;
  const size_t from = Frames();
  for (;;) {
    const size_t now = Frames();
    if (now >= from + Span) {
      const long last = LastSound(now - Span, Threshold);
      if (last < 0) return true;
    }
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

long MonitorRecorder::LastSound(size_t From, int Threshold) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = samples_.size() / 2; i-- > From;)
    if (std::abs(samples_[i * 2]) > Threshold || std::abs(samples_[i * 2 + 1]) > Threshold)
      return static_cast<long>(i);
  return -1;
}

size_t MonitorRecorder::DeliveryAfter(size_t Index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t first = 0, end = 0;
  Clock::time_point at{};
  for (size_t i = 0; i < arrivals_.size(); ++i) {
    const auto& [frame, when] = arrivals_[i];
    if (frame < Index) continue;
    if (end == 0) {
      first = frame;
      at = when;
    } else if (when - at > std::chrono::milliseconds(2)) {
      break;
    }
    end = i + 1 < arrivals_.size() ? arrivals_[i + 1].first : samples_.size() / 2;
  }
  return end - first;
}

Clock::time_point MonitorRecorder::ArrivalOf(size_t Index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Clock::time_point t{};
  for (const auto& [first, when] : arrivals_) {
    if (first > Index) break;
    t = when;
  }
  return t;
}

std::vector<double> Channel(const std::vector<int16_t>& Stereo, int Which) {
  std::vector<double> x(Stereo.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = Stereo[i * 2 + static_cast<size_t>(Which)];
  return x;
}

double Rms(const std::vector<double>& X) {
  double sum = 0;
  for (double v : X) sum += v * v;
  return X.empty() ? 0 : std::sqrt(sum / static_cast<double>(X.size()));
}

double PeakFrequency(const std::vector<double>& X, double Rate, double Hz, double Span) {
  const size_t n = X.size();
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i)
    w[i] = X[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1)));
  double best = Hz, bestPower = -1;
  for (double f = Hz - Span; f <= Hz + Span; f += 0.01) {
    // Goertzel at an arbitrary frequency.
    const double coeff = 2 * std::cos(2 * M_PI * f / Rate);
    double s1 = 0, s2 = 0;
    for (double v : w) {
      const double s0 = v + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

double MaxStep(const std::vector<double>& X) {
  double m = 0;
  for (size_t i = 1; i < X.size(); ++i) m = std::max(m, std::abs(X[i] - X[i - 1]));
  return m;
}

// The text of `pactl list sink-inputs`.
std::string ListSinkInputs() {
  std::string out;
  FILE* p = ::popen("pactl list sink-inputs 2>&1", "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The entry of the sink input whose application.name is Name, as `pactl`
// prints it, or an empty text.
std::string SinkInputOf(const std::string& Name) {
  const std::string all = ListSinkInputs();
  size_t at = 0;
  while ((at = all.find("Sink Input #", at)) != std::string::npos) {
    const size_t next = all.find("Sink Input #", at + 1);
    std::string block = all.substr(at, next - at);
    if (block.find("application.name = \"" + Name + "\"") != std::string::npos) return block;
    at = next;
  }
  return {};
}

// Raw left and right volumes of the sink input whose application.name is
// Name, or {-1, -1}.
std::pair<long, long> ListedVolume(const std::string& Name) {
  const std::string block = SinkInputOf(Name);
  std::smatch m;
  static const std::regex volume(R"(Volume: front-left: (\d+) /.*front-right: (\d+) /)");
  if (std::regex_search(block, m, volume)) return {std::stol(m[1]), std::stol(m[2])};
  return {-1, -1};
}

}  // namespace soundtest
