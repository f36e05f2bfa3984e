/*
 * Renders Msg values and error chains as text through t(), so every Msg link gets the usual
 * language, English, key fallback.
 */
#include "i18n/i18n.hpp"

namespace vond::i18n {

std::string english_text(const Msg& msg) { return t(kEnglish, msg.code, msg.args); }

std::string error_text(LangCode lang, const Error& error) {
  std::string out;
  for (const Error* link = &error; link; link = link->cause()) {
    if (link != &error) out += ": ";
    if (const Msg* msg = link->msg()) {
      out += t(lang, msg->code, msg->args);
    } else {
      out += link->display();
    }
  }
  return out;
}

}  // namespace vond::i18n
