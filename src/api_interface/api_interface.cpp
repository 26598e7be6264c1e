// SPDX-License-Identifier: MIT
// Registering and unregistering clients, the trace switch and the log file.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "api_interface/client_context.h"
#include "api_interface/client_registry.h"
#include "api_interface/export_frame.h"
#include "callback/callback_subsystem.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "errors/trace.h"
#include "thread/process_objects.h"
#include "vexlor/vexlor.h"
#include "websocket/web_socket.h"

namespace {

constexpr ExportFailureFormats REGISTER_FAILURE{
    "Could not register new client. Vexlor exception:\n%s",
    "Could not register new client. std::exception:\n%s"};
constexpr ExportFailureFormats UNREGISTER_FAILURE{
    "Could not unregister client. Vexlor exception:\n%s",
    "Could not unregister client. std::exception:\n%s"};

// The trace word that VX_trace ORs in: every category at the lowest threshold.
constexpr int TRACE_ALL = 0xFF1;

// Whether the callback thread is still needed once `leaving` has gone from
// client_contexts: by a client with a callback, or, when the leaving client
// had none, by any client but the callback thread's own discovery client.
// Without the second rule a callback thread started by a client without a
// callback (a subscription or stream call) would outlive every client.
bool callback_thread_needed(bool leaving_had_callback, const CallbackSubsystem &callbacks)
    VX_REQUIRES(api_mutex) {
  const bool callback_client_left =
      std::any_of(client_contexts.begin(), client_contexts.end(),
                  [](const ClientContext *context) { return context->has_callback(); });
  if (leaving_had_callback && !callback_client_left)
    return false;
  return std::any_of(client_contexts.begin(), client_contexts.end(),
                     [&callbacks](ClientContext *context) {
                       return !callbacks.is_own_client(context);
                     });
}

// What a leaving client leaves without a user, taken out under api_mutex and
// stopped once it is released; and, when the callback thread stays, the
// leaving client's registration there, whose running callback is waited for
// then.
struct Unneeded {
  CallbackSubsystem::Ref callback_thread;
  WebSocket::Ref websocket_thread;
  CallbackSubsystem::Ref staying_callback_thread;
  std::uint64_t registration = 0;
};

// Removes a listed client: erases its callback entry and deletes its context.
// An instance of the callback thread being deleted is not found here, so the
// discovery thread's own client, unregistered from inside that deletion,
// starts no second deletion.
Unneeded remove_client(VX_CLIENT_HANDLE client) VX_REQUIRES(api_mutex) {
  const auto listed = std::find(client_contexts.begin(), client_contexts.end(), client);
  if (listed == client_contexts.end()) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Already-verified client handle not found");
    throw error;
  }
  ClientContext *context = *listed;
  const bool had_callback = context->has_callback();
  // An existing instance only: none is ever created under the API lock.
  CallbackSubsystem::Ref callbacks = CallbackSubsystem::find_instance();
  Unneeded unneeded;
  if (had_callback && callbacks)
    unneeded.registration = callbacks->register_callback(context, nullptr, nullptr);
  client_contexts.erase(listed);
  delete context;

  // Deciding and taking the instance out are one step under the API lock, so
  // that a client registering meanwhile either counts here or gets a new instance.
  if (callbacks && !callback_thread_needed(had_callback, *callbacks.get())) {
    // Its stop waits for every call, this client's too.
    callbacks.reset();
    unneeded.callback_thread = CallbackSubsystem::take_instance();
  } else {
    unneeded.staying_callback_thread = std::move(callbacks);
  }
  // The same for the WebSocket thread: a client registering meanwhile gets a
  // new one with its first camera, never the one being stopped here.
  if (client_contexts.empty())
    unneeded.websocket_thread = WebSocket::take_instance();
  return unneeded;
}

// Not with api_mutex held: stopping a thread, and a callback, are waited for.
void stop(Unneeded &unneeded) {
  if (unneeded.staying_callback_thread)
    unneeded.staying_callback_thread->wait_for_callback(unneeded.registration);
  CallbackSubsystem::stop_instance(std::move(unneeded.callback_thread));
  WebSocket::stop_instance(std::move(unneeded.websocket_thread));
}

} // namespace

extern "C" int VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback, void *user_data) {
  return export_frame(__FILE__, __LINE__, REGISTER_FAILURE, [&] {
    if (client == nullptr)
      throw_runtime_error(__FILE__, __LINE__, "NULL pointer in API call");
    Vexlor::watch_process_exit_from_use();
    ClientContext *context;
    {
      Vexlor::MutexLock lock(api_mutex);
      context = new ClientContext(callback);
      try {
        client_contexts.push_back(context);
      } catch (...) {
        delete context;
        throw;
      }
    }
    if (callback != nullptr) {
      try {
        // Entered before the callback thread's discovery, if this creates it, can
        // report a camera.
        CallbackSubsystem::get_instance_for(context, callback, user_data);
      } catch (...) {
        // The host gets no handle for it, so the client must not stay behind.
        Unneeded unneeded;
        {
          Vexlor::MutexLock lock(api_mutex);
          unneeded = remove_client(context);
        }
        stop(unneeded);
        throw;
      }
    }
    *client = context;
  });
}

extern "C" int VX_unregister(VX_CLIENT_HANDLE client) {
  return export_frame(__FILE__, __LINE__, UNREGISTER_FAILURE, [&] {
    Unneeded unneeded;
    {
      Vexlor::MutexLock lock(api_mutex);
      validate_handles(client, false, nullptr);
      unneeded = remove_client(client);
    }
    stop(unneeded);
  });
}

extern "C" void VX_trace(int on) {
  if (on == 0)
    trace_mask.store(TRACE_WORD_INITIAL);
  else
    trace_mask.fetch_or(TRACE_ALL);
}

extern "C" int VX_logger_file(const char *path) { return logger_set_file(path) == 0 ? 0 : 1; }
