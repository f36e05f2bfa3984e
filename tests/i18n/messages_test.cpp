#include <gtest/gtest.h>

#include <ostream>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/msg.hpp"
#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"
#include "tests/support/doubling_args.hpp"

namespace vond::i18n {
namespace {

Msg msg(std::string code, ArgMap args = {}) { return Msg{std::move(code), std::move(args)}; }

TEST(EnglishText, RendersTheCodeInEnglish) {
  EXPECT_EQ(english_text(msg("err.path_missing", {{"path", "/x"}})), "path does not exist: /x");
  EXPECT_EQ(english_text(msg("act.quarantine_n", {{"n", "2"}})), "Quarantine (2)");
  EXPECT_EQ(english_text(msg("no.such.code")), "no.such.code");
}

TEST(ErrorText, SingleMsgLinkIsTheCatalogTextAlone) {
  auto down = Error::from_msg(msg("err.daemon_down"));
  EXPECT_EQ(error_text("en", down), t("en", "err.daemon_down"));
  EXPECT_EQ(error_text("en", down).find(": "), std::string::npos);
  EXPECT_NE(error_text("en", down), "err.daemon_down");
}

TEST(ErrorText, MsgLinkFilledAndTranslatedInTheGivenLanguage) {
  auto e = Error::from_msg(msg("err.path_missing", {{"path", "/x"}}));
  EXPECT_EQ(error_text("en", e), "path does not exist: /x");
  // A language with no text of its own for the code shows the English one.
  EXPECT_EQ(error_text(test::kNoLanguage, e), "path does not exist: /x");
  EXPECT_EQ(error_text("en", Error::from_msg(msg("no.such.code"))), "no.such.code");
}

TEST(ErrorText, OtherLinksShowTheirOwnTextJoinedOuterFirst) {
  auto parse = parse_json("{\"ok\": tru}");
  ASSERT_FALSE(parse.ok());
  auto chain = Error::context("invalid response from the daemon", Error::io(parse.error().text()));
  EXPECT_EQ(error_text("en", chain), "invalid response from the daemon: expected ident at line 1 column 11");

  EXPECT_EQ(error_text("de", Error::os(2)), "No such file or directory (os error 2)");
  EXPECT_EQ(error_text("de", Error::text("")), "");
}

TEST(ErrorText, MsgRecognisedByItsTypeAnywhereInTheChain) {
  // A plain text that happens to equal a code is not translated; a Msg under a context is.
  auto chain = Error::context("outer", Error::context("err.path_missing",
                                                      Error::from_msg(msg("err.path_missing", {{"path", "/y"}}))));
  EXPECT_EQ(error_text("en", chain), "outer: err.path_missing: path does not exist: /y");
  EXPECT_EQ(error_text("en", Error::text("err.daemon_down")), "err.daemon_down");
}

// Arguments that hold placeholders come out as they were sent, whichever link of the chain they
// are in.
struct LiteralCase {
  const char* name;
  Error error;
  std::string text;
};

void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class ErrorTextValues : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(ErrorTextValues, InsertedAsTheyAre) { EXPECT_EQ(error_text("en", GetParam().error), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextValues,
    ::testing::Values(
        LiteralCase{"values_name_each_other",
                    Error::from_msg(msg("ev.quarantine_failed",
                                        {{"error", "{threat}"}, {"path", "{error}"}, {"threat", "{path}"}})),
                    "{path} in {error} — quarantine failed: {threat}"},
        LiteralCase{"under_a_context",
                    Error::context("outer", Error::from_msg(msg("err.path_missing", {{"path", "{x}"}, {"x", "X"}}))),
                    "outer: path does not exist: {x}"},
        LiteralCase{"unknown_code", Error::from_msg(msg("{x}/{y}", {{"x", "{y}"}, {"y", "{x}"}})), "{y}/{x}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, DoublingArgumentsStayTheSizeTheyCame) {
  // An error_msg as the service sends it: 28 arguments, each naming the next twice.
  Json args = Json::object();
  for (const auto& [name, value] : test_support::doubling_args(28)) args.set(name, value);
  auto m = msg_from_json(Json::object({{"code", "{a01}"}, {"args", args}}));
  ASSERT_TRUE(m.ok()) << m.error().text();
  const size_t bound = test_support::doubling_bound(m->code, m->args);
  // Sizes first: a failure must not print a text of hundreds of megabytes.
  const std::string english = english_text(*m);
  ASSERT_LE(english.size(), bound);
  EXPECT_EQ(english, "{a02}{a02}");
  for (LangCode lang : {"en", "de"}) {
    const std::string text = error_text(lang, Error::context("outer", Error::from_msg(*m)));
    ASSERT_LE(text.size(), bound + 7);
    EXPECT_EQ(text, "outer: {a02}{a02}");
  }
}

// A message read from the service and rendered in a language with its own plural rule.
TEST(MsgRendering, ReadMsgUsesTheLanguagesVariant) {
  const CatalogSource rows[] = {
      {"en", R"({"ev.paused.one": "paused for {n} minute", "ev.paused.other": "paused for {n} minutes"})"},
      {"pl", R"({"ev.paused.one": "{n} minuta", "ev.paused.few": "{n} minuty", "ev.paused.many": "{n} minut"})"}};
  auto catalogs = build_catalogs(rows);
  ASSERT_TRUE(catalogs.ok()) << catalogs.error();
  auto json = parse_json(R"(["ev.paused", {"n": "5"}])");
  ASSERT_TRUE(json.ok());
  auto m = msg_from_json(*json);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(t(*catalogs, "pl", m->code, m->args), "5 minut");
  EXPECT_EQ(t(*catalogs, "en", m->code, m->args), "paused for 5 minutes");
}

}  // namespace
}  // namespace vond::i18n
