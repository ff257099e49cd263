// TLSDefaults: the TLS settings every TLSDelegate::sslConfiguration() starts from.
//
// They are Qt's defaults, whose first use sets up its TLS back end (the library, its
// ciphers, the system's certificate folders): costly, and done once per process. load()
// does it on the thread pool and resumes the caller when it is done, never blocking the
// caller's thread; any number of callers, at once or later, share that one load. A
// sslConfiguration() that comes first loads them itself, on its own thread.
//
//   co_await TLSDefaults::load();          // main thread: it runs on meanwhile
//   K8sClient::create(context, auth);      // its TLS settings are ready: no wait
#pragma once

#include <qcoro/qcorotask.h>

namespace tolvik::TLSDefaults {

// Call from the main thread.
[[nodiscard]] QCoro::Task<void> load();
[[nodiscard]] bool loaded();

} // namespace tolvik::TLSDefaults
