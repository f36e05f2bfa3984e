/*
 * Builds Error links and renders chains of them. Each factory starts from a default Error and sets
 * only its kind's fields, so os_code stays 0 and the cause stays null unless set.
 */
#include "base/error.hpp"

#include <cstring>

namespace vond {

Error Error::from_msg(Msg m) {
  Error e;
  e.kind_ = Kind::Msg;
  e.text_ = m.code;
  e.msg_ = std::move(m);
  return e;
}

Error Error::text(std::string t) {
  Error e;
  e.kind_ = Kind::Text;
  e.text_ = std::move(t);
  return e;
}

Error Error::os(int errnum) {
  Error e;
  e.kind_ = Kind::Io;
  e.text_ = os_error_text(errnum);
  e.os_code_ = errnum;
  return e;
}

Error Error::io(std::string t) {
  Error e;
  e.kind_ = Kind::Io;
  e.text_ = std::move(t);
  return e;
}

Error Error::context(std::string ctx, Error cause) {
  Error e;
  e.kind_ = Kind::Context;
  e.text_ = std::move(ctx);
  // The cause is shared and immutable, so copying an Error copies only the pointer to its chain.
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(errnum, buf, sizeof buf);
  return std::string(s) + " (os error " + std::to_string(errnum) + ")";
}

std::string chain_text(const Error& e) {
  std::string out = e.display();
  // Links are joined outermost first, so a context over a cause reads "context: cause".
  for (const Error* c = e.cause(); c; c = c->cause()) out += ": " + c->display();
  return out;
}

}  // namespace vond
