#include "middleware/app_factory.hpp"

#include "middleware/proxy_handler.hpp"

namespace qorn::middleware {

namespace {

// One worker's application. It lives as long as the worker's handler, which
// outlives every request of that worker.
struct App {
  ProxyState state;
  AccessPolicy policy;
  std::shared_ptr<const InnerHandler> inner;
  Handler service;  // the inner handler bound to this worker's state
};

}  // namespace

Handler app_factory(const AppSettings& settings) {
  auto app = std::make_shared<App>(App{
      ProxyState{settings.cache, settings.client, settings.prefetch_count, settings.port},
      settings.policy,
      settings.inner,
      {},
  });
  app->service = [raw = app.get()](const Request& request) {
    return raw->inner ? raw->inner->call(request, raw->state) : proxy_handler(request, raw->state);
  };
  return [app](const Request& request) { return cors_layer(request, app->policy, app->service); };
}

}  // namespace qorn::middleware
