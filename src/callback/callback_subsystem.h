// SPDX-License-Identifier: MIT
// The callback thread: the one place where the library calls the host.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "thread/mutex.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

class CallbackRequest;
class _Stream;

// Keeps the registry of the clients that gave a callback (with their user data
// and subscribed cameras) and delivers to them, on its own thread, the events
// posted here and the stream reads that end here. Host code always runs with
// no lock of the library held: each message is delivered from a copy of the
// registry taken under `specs_lock_`.
//
// One instance at a time, created on first use and deleted when the last
// client that needs it leaves. The singleton lock guards the instance pointer
// and serialises creation, but neither construction nor deletion runs under
// it: construction registers, and deletion unregisters, the discovery thread's
// own client through the API lock. A thread that holds the API lock never
// creates the instance, and never waits for one being created.
//
// Whoever uses the instance holds a Ref while doing so; deletion takes the
// instance out of the pointer first (later callers get a new instance) and
// then waits for the Refs still out, which are held only for short,
// non-blocking calls (post, register_callback, subscribe).
class CallbackSubsystem : public Vexlor::Thread {
public:
  // One registry entry; `callback` is never null.
  struct CallbackSpec {
    VX_CALLBACK callback = nullptr;
    void *user_data = nullptr;
    std::unordered_set<VX_CAMERA_HANDLE> subscribed_cameras;
  };

  // Keeps an instance from being deleted while held; may be empty.
  class Ref {
  public:
    Ref() = default;
    Ref(Ref &&other) noexcept : instance_(other.instance_) { other.instance_ = nullptr; }
    Ref &operator=(Ref &&other) noexcept;
    ~Ref() { reset(); }

    CallbackSubsystem *get() const { return instance_; }
    CallbackSubsystem *operator->() const { return instance_; }
    explicit operator bool() const { return instance_ != nullptr; }
    void reset();

  private:
    friend class CallbackSubsystem;
    explicit Ref(CallbackSubsystem *instance) : instance_(instance) {}
    CallbackSubsystem *instance_ = nullptr;
  };

  // The instance, created first when there is none ("Create/start
  // CallbackSubsystem"); waits while another thread creates one. A failed
  // construction leaves no instance and no thread; the next call tries again.
  // Never with api_mutex held. Thread safe.
  static Ref get_instance() VX_EXCLUDES(instance_lock_);

  // The instance if one exists; never creates one and never waits. Empty while
  // an instance is being created. Thread safe; may hold api_mutex.
  static Ref find_instance() VX_EXCLUDES(instance_lock_);

  // Takes the instance out of the pointer, so that no later caller finds it,
  // and returns it (null when there is none) for delete_instance. Called with
  // api_mutex held by the client registry, so that taking it and the decision
  // that no client needs it are one step. Thread safe.
  static CallbackSubsystem *take_instance() VX_EXCLUDES(instance_lock_);

  // Deletes an instance returned by take_instance ("Shutdown/delete
  // CallbackSubsystem"), after the Refs still out have been released: stops
  // the thread (messages queued before still delivered) and the discovery
  // thread. Does nothing for null. Not with api_mutex held, and not on the
  // callback thread (a host callback must not unregister the last client that
  // has one). Thread safe.
  static void delete_instance(CallbackSubsystem *instance) VX_EXCLUDES(instance_lock_);

  // take_instance and delete_instance in one. Thread safe, as delete_instance.
  static void shutdown_instance() VX_EXCLUDES(instance_lock_);

  // Whether `client` is the one the discovery thread registered for itself.
  // Thread safe.
  bool is_own_client(VX_CLIENT_HANDLE client) const { return client == discovery_client_; }

  // With a callback: creates the client's entry or replaces its callback and
  // user data (its subscriptions stay). With null: erases the client's entry
  // and its subscriptions, if it has one. Thread safe.
  void register_callback(VX_CLIENT_HANDLE client, VX_CALLBACK callback, void *user_data)
      VX_EXCLUDES(specs_lock_);

  // Adds (on) or removes (off) `camera` in the client's subscribed cameras; a
  // camera is held at most once. Throws Vexlor::RuntimeError "No callback
  // registered for client; cannot subscribe camera" (or "... unsubscribe
  // camera") when the client has no entry. Thread safe.
  void subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool on)
      VX_EXCLUDES(specs_lock_);

  // On the callback thread only: events, stream reads at the end of their
  // route, registrations, subscription changes and the HALT.
  void handle_message(Vexlor::Message *message) override;

private:
  using Registry = std::unordered_map<VX_CLIENT_HANDLE, CallbackSpec>;

  CallbackSubsystem();
  ~CallbackSubsystem() override;

  Registry copy_registry() const VX_EXCLUDES(specs_lock_);
  void dispatch_event(const CallbackSpec &spec, VX_CLIENT_HANDLE client,
                      const CallbackRequest &request) const;
  void dispatch_stream(const CallbackSpec &spec, VX_CLIENT_HANDLE client,
                       const _Stream &request) const;

  // The client the discovery thread registers for itself; it needs no
  // callback thread of its own and is left out when deciding whether anyone
  // still needs this one.
  VX_CLIENT_HANDLE discovery_client_ = nullptr;

  mutable Vexlor::Mutex specs_lock_;
  Registry callback_specs_ VX_GUARDED_BY(specs_lock_);

  // Refs out on this instance.
  int users_ VX_GUARDED_BY(instance_lock_) = 0;

  // Never destroyed: threads may still ask for the instance while the process exits.
  static Vexlor::Mutex &instance_lock_;
  static Vexlor::ConditionVariable &instance_changed_; // creation ended, or a Ref released
  static CallbackSubsystem *instance_ VX_GUARDED_BY(instance_lock_);
  static bool creating_ VX_GUARDED_BY(instance_lock_);
};
