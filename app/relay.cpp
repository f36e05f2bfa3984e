/*
 * Parses a page request into a service request, forwards it to the daemon and passes the reply
 * through, turning either failure into one text.
 */
#include "app/relay.hpp"

#include "i18n/i18n.hpp"
#include "service/client.hpp"
#include "service/request.hpp"

namespace vond::app {

Result<Json, std::string> daemon_worker(Json request) {
  auto parsed = service::request_from_json(request);
  if (!parsed) return err(parsed.error().text());
  service::Request req = std::move(parsed).value();

  auto reply = service::daemon_request(req);
  if (!reply) return err(i18n::error_text(i18n::current_lang(), reply.error()));
  return std::move(reply).value();
}

}  // namespace vond::app
