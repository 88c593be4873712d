// The service library as a web-service host loads it: dlopen, then its five
// entry points looked up by name.
//
// Not thread-safe to open or close; the entry points themselves may be called
// from any threads (the service's own rule). The library stays loaded while
// the object lives; nothing obtained from it may be used afterwards.
#ifndef HALDEN_PLATFORM_DEVHOST_SERVICELIBRARY_H_
#define HALDEN_PLATFORM_DEVHOST_SERVICELIBRARY_H_

#include <string>

#include "authsvc/ServiceEntry.h"

namespace devhost {

class ServiceLibrary {
 public:
  ServiceLibrary(const ServiceLibrary&) = delete;
  ServiceLibrary& operator=(const ServiceLibrary&) = delete;
  ServiceLibrary(ServiceLibrary&&) = delete;
  ServiceLibrary& operator=(ServiceLibrary&&) = delete;

  ServiceLibrary() = default;
  // Closes the library when open (after the host has finalised it).
  ~ServiceLibrary();

  // Opens `path` with RTLD_NOW and resolves VELOAuthSvcInit, VELOAuthSvcRun,
  // VELOAuthSvcFinalize, VELOAuthSvcPause and VELOAuthSvcResume. Returns
  // false with the reason in *error (file missing, not loadable, an entry
  // point missing); nothing stays open then.
  [[nodiscard]] bool Open(const std::string& path, std::string* error);

  // The entry points. REQUIRES: Open succeeded.
  void Init() const { init_(); }
  void Run(HostRequestInfo* info, HostRequestHandle handle) const { run_(info, handle); }
  void Finalize() const { finalize_(); }
  void Pause() const { pause_(); }
  void Resume() const { resume_(); }

 private:
  void* handle_ = nullptr;
  VELOAuthSvcLifecycleFunction* init_ = nullptr;
  VELOAuthSvcRunFunction* run_ = nullptr;
  VELOAuthSvcLifecycleFunction* finalize_ = nullptr;
  VELOAuthSvcLifecycleFunction* pause_ = nullptr;
  VELOAuthSvcLifecycleFunction* resume_ = nullptr;
};

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_SERVICELIBRARY_H_
