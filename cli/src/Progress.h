#pragma once
// A spinner with the elapsed time on standard error while a long render
// runs. The render is one call that reports no progress, so the spinner
// claims nothing beyond the time: it appears after one second, only when
// standard error is a terminal, and is wiped when the work is done.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tonegen::cli {

class ElapsedSpinner {
 public:
  explicit ElapsedSpinner(std::string What);
  ~ElapsedSpinner();
  ElapsedSpinner(const ElapsedSpinner&) = delete;
  ElapsedSpinner& operator=(const ElapsedSpinner&) = delete;

 private:
  void Run();

  std::string FWhat;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};

}  // namespace tonegen::cli
