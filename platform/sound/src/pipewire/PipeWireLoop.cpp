// The sound thread and the connection to the PipeWire server.
#include "PipeWireLoop.h"

#include <spa/utils/dict.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "../Backends.h"
#include "PipeWireStream.h"

namespace platform::sound::detail {

TPipeWire::~TPipeWire() {
  if (!loop_) return;
  pw_thread_loop_stop(loop_);
  // The thread is gone: nothing runs on the connections any more.
  for (TConnection* c : lostConnections_) {
    pw_core_disconnect(c->Core);
    delete c;
  }
  if (connection_) {
    pw_core_disconnect(connection_->Core);
    delete connection_;
  }
  if (context_) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

bool TPipeWire::Start(std::string& Why) {
  static std::mutex startMutex;
  std::lock_guard<std::mutex> guard(startMutex);
  if (loop_) return true;
  if (!LoadPipeWire(Why)) return false;
  Why = "cannot start the sound thread";
  pw_thread_loop* loop = pw_thread_loop_new("sound", nullptr);
  if (!loop) return false;
  context_ = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop) < 0) {
    if (context_) pw_context_destroy(context_);
    context_ = nullptr;
    pw_thread_loop_destroy(loop);
    return false;
  }
  loop_ = loop;
  return true;
}

bool TPipeWire::ConnectLocked(std::string& Why) {
  if (core_ && lost_.empty()) return true;
  if (connection_) {  // lost: closed once no stream holds it
    lostConnections_.push_back(connection_);
    connection_ = nullptr;
    core_ = nullptr;
    ReleaseLostLocked();
  }
  lost_.clear();
  pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, ApplicationName().c_str(), nullptr);
  pw_core* core = pw_context_connect(context_, props, 0);
  if (!core) {
    lost_ = errno ? std::strerror(errno) : "cannot connect";
    Why = lost_;
    return false;
  }
  auto* connection = new TConnection{core, {}};
  coreEvents_.version = PW_VERSION_CORE_EVENTS;
  coreEvents_.error = OnCoreError;
  coreEvents_.done = OnCoreDone;
  pw_core_add_listener(core, &connection->Listener, &coreEvents_, this);
  connection_ = connection;
  core_ = core;
  return true;
}

void TPipeWire::ReleaseLostLocked() {
  std::erase_if(lostConnections_, [this](TConnection* c) {
    const bool used = std::any_of(Streams.begin(), Streams.end(),
                                  [c](TPwStream* s) { return s->Core() == c->Core; });
    if (used) return false;
    spa_hook_remove(&c->Listener);
    pw_core_disconnect(c->Core);
    delete c;
    return true;
  });
}

void TPipeWire::OnCoreError(void* Self, uint32_t Id, int, int Res, const char* Message) {
  auto* self = static_cast<TPipeWire*>(Self);
  // Only the connection's own end matters; a refused object says so itself.
  if (Id != PW_ID_CORE || Res != -EPIPE) return;
  if (self->lost_.empty())
    self->lost_ = std::string("the sound server went away") + (Message ? " (" : "") +
                  (Message ? Message : "") + (Message ? ")" : "");
  const std::vector<TPwStream*> streams = self->Streams;
  for (TPwStream* s : streams)
    if (s->Core() == self->core_) s->Lost(self->lost_);
  pw_thread_loop_signal(self->loop_, false);
}

void TPipeWire::OnCoreDone(void* Self, uint32_t Id, int Seq) {
  auto* self = static_cast<TPipeWire*>(Self);
  if (Id == PW_ID_CORE) self->doneSeq_ = Seq;
  pw_thread_loop_signal(self->loop_, false);
}

bool TPipeWire::HasAudioSinkLocked() {
  if (!core_ || !lost_.empty()) return false;
  struct TFound {
    bool Sink = false;
  } found;
  pw_registry* registry = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (!registry) return false;
  spa_hook listener{};
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = [](void* Data, uint32_t, uint32_t, const char* Type, uint32_t,
                     const spa_dict* Props) {
    if (!Props || std::strcmp(Type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* media = spa_dict_lookup(Props, PW_KEY_MEDIA_CLASS);
    if (media && std::strcmp(media, "Audio/Sink") == 0) static_cast<TFound*>(Data)->Sink = true;
  };
  pw_registry_add_listener(registry, &listener, &events, &found);
  const int seq = pw_core_sync(core_, PW_ID_CORE, 0);
  PwWaitLocked(
      loop_, [&] { return doneSeq_ == seq || !lost_.empty(); }, kPwOperationTimeout);
  spa_hook_remove(&listener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  return found.Sink;
}

}  // namespace platform::sound::detail
