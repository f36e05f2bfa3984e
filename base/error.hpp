#pragma once
// Error: a chain of links, outermost first. Each link is a Msg (translated when shown), a plain
// text, an operating-system failure ("No such file or directory (os error 2)") or a context over
// a cause ("invalid response from the daemon" over the reader's message).
#include <memory>
#include <optional>
#include <string>

#include "base/msg.hpp"

namespace vond {

class Error {
 public:
  enum class Kind { Msg, Text, Io, Context };

  static Error from_msg(Msg m);
  static Error text(std::string t);
  // errno value -> "<description> (os error N)".
  static Error os(int errnum);
  // An input/output failure with a fixed text ("stream did not contain valid UTF-8").
  static Error io(std::string t);
  // A context link over a cause.
  static Error context(std::string ctx, Error cause);

  Kind kind() const { return kind_; }
  // The link's own display text; for a Msg, its code (render it with error_text or english_text).
  const std::string& display() const { return text_; }
  const Msg* msg() const { return msg_ ? &*msg_ : nullptr; }
  const Error* cause() const { return cause_.get(); }
  int os_code() const { return os_code_; }

 private:
  Kind kind_ = Kind::Text;
  std::string text_;
  std::optional<Msg> msg_;
  std::shared_ptr<const Error> cause_;
  int os_code_ = 0;
};

// The operating system's description of errnum followed by " (os error N)".
std::string os_error_text(int errnum);

// Every link's display text joined by ": " (Msg links by their code). Tool commands answer this.
std::string chain_text(const Error& e);

}  // namespace vond
