/*
 * Checks the gateway-list functions against lists that persist for the whole process.
 * `update_gateways` parses a JSON array of texts into the proxy list, kept as given, and into a
 * seeded list that also ends with the local gateway unless that exact text is already in it. A
 * failed parse leaves both lists and stdout untouched. The tests also pin down the order of probe
 * results (successes by time, then failures by gateway and error text), the report and debug
 * forms, and the probe URL. Each test sets the lists itself before reading them.
 */
#include "middleware/gateways.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qorn::middleware {
namespace {

using List = std::vector<std::string>;
// A std::string copy of the local URL, so it can stand inside the List values compared below.
const std::string LOCAL(LOCAL_GATEWAY_URL);

// `gateways` with stdout captured: the result and what was printed.
std::pair<std::string, std::string> call_gateways(const std::string& json) {
  ::testing::internal::CaptureStdout();
  // The returned text and what was printed, captured around one call.
  std::string result = update_gateways(json);
  return {result, ::testing::internal::GetCapturedStdout()};
}

TEST(GatewayLists, LocalGatewayConstants) {
  EXPECT_EQ(LOCAL_GATEWAY_PORT, 25680);
  EXPECT_EQ(LOCAL_GATEWAY_URL, "http://127.0.0.1:25680");
}

TEST(GatewaysCommand, EmptyArrayKeepsOnlyTheLocalGatewayToBenchmark) {
  const auto [result, printed] = call_gateways("[]");
  EXPECT_EQ(result, "Parsed gateways: []");
  EXPECT_EQ(printed, "Parsed gateways: []\n");
  // An empty array still leaves the local gateway to benchmark, but nothing to proxy through.
  EXPECT_EQ(seeded_gateway_list(), List{LOCAL});
  EXPECT_EQ(gateway_list(), List{});
}

TEST(GatewaysCommand, ListIsCopiedInOrderWithDuplicatesAndLocalAppended) {
  const auto [result, printed] = call_gateways(R"(["https://a.example", "https://b.example/", "https://a.example"])");
  EXPECT_EQ(result, R"(Parsed gateways: ["https://a.example", "https://b.example/", "https://a.example"])");
  EXPECT_EQ(printed, result + "\n");
  EXPECT_EQ(gateway_list(), (List{"https://a.example", "https://b.example/", "https://a.example"}));
  // Order, duplicates and trailing slashes are kept; only the seeded list gets the local gateway.
  EXPECT_EQ(seeded_gateway_list(), (List{"https://a.example", "https://b.example/", "https://a.example", LOCAL}));
}

TEST(GatewaysCommand, LocalGatewayAlreadyPresentAnywhereIsNotAddedAgain) {
  const List given_lists[] = {{LOCAL}, {LOCAL, "https://a.example"}, {"https://a.example", LOCAL, "https://b.example"}};
  for (const auto& given : given_lists) {
    nlohmann::json j = given;
    (void)call_gateways(j.dump());
    // An exact match anywhere in the list stops the append, so both lists equal the input.
    EXPECT_EQ(seeded_gateway_list(), given);
    EXPECT_EQ(gateway_list(), given);
  }
}

TEST(GatewaysCommand, LookAlikesOfTheLocalGatewayStillGetItAppended) {
  // The check is on exact text. Another host name, a trailing slash, an upper-case scheme or a
  // trailing space each count as different, so the local gateway is still appended.
  const List look_alikes[] = {{"http://localhost:25680"}, {"http://127.0.0.1:25680/"}, {"HTTP://127.0.0.1:25680"},
                              {"http://127.0.0.1:25680 "}};
  for (const auto& given : look_alikes) {
    nlohmann::json j = given;
    (void)call_gateways(j.dump());
    List expected = given;
    expected.push_back(LOCAL);
    EXPECT_EQ(seeded_gateway_list(), expected) << given[0];
    EXPECT_EQ(gateway_list(), given) << given[0];
  }
}

TEST(GatewaysCommand, NotAnArrayOfTextsChangesNothingAndPrintsNothing) {
  (void)call_gateways(R"(["https://kept.example"])");
  const List seeded_before = seeded_gateway_list();
  const List proxy_before = gateway_list();
  // The inputs are an object, a non-text element, non-JSON, empty input, a null element, a bare
  // string, an unclosed array, a nested array, and a text holding a byte that is not valid UTF-8.
  const char* bad[] = {"{}", "[1]", "not json", "", "[\"a\", null]", "\"https://a.example\"", "[\"a\"", "[[\"a\"]]",
                       "[\"\xff\"]"};
  for (const char* text : bad) {
    const auto [result, printed] = call_gateways(text);
    // The message must start with the prefix and carry a reason after it.
    EXPECT_EQ(result.rfind("Failed to parse gateways: ", 0), 0U) << text << " -> " << result;
    EXPECT_GT(result.size(), std::string("Failed to parse gateways: ").size()) << text;
    EXPECT_EQ(printed, "") << text;
    EXPECT_EQ(seeded_gateway_list(), seeded_before) << text;
    EXPECT_EQ(gateway_list(), proxy_before) << text;
  }
}

TEST(GatewaysCommand, TextsAreShownInDebugForm) {
  const auto [result, printed] = call_gateways(R"(["a\"b", "c\\d", "e\nf"])");
  // Quotes, backslashes and line feeds come back escaped, as written in the raw literal.
  EXPECT_EQ(result, R"(Parsed gateways: ["a\"b", "c\\d", "e\nf"])");
}

// A success carries a time in ms and a failure a reason; the argument type picks which one is
// built.
GatewayProbeResult ok(std::string gw, std::uint64_t ms) { return {std::move(gw), ms}; }
GatewayProbeResult err(std::string gw, std::string why) { return {std::move(gw), std::move(why)}; }

TEST(CompareProbeResults, SuccessesByTimeThenFailuresByTextStably) {
  std::vector<GatewayProbeResult> results = {
      err("http://z", "down"), ok("http://slow", 40), err("http://a", "HTTP 404 Not Found"), ok("http://first", 12),
      ok("http://second", 12), err("http://a", "other"), err("http://ab", "x"), err("http://A", "y"),
      ok("http://fast", 3),
  };
  // stable_sort is used because successes with equal times compare equal, and "first" and "second"
  // must keep their input order.
  std::stable_sort(results.begin(), results.end(), compare_probe_results);
  std::vector<std::string> order;
  for (const auto& r : results) order.push_back(r.gateway + (r.ok() ? "" : ":" + r.error()));
  EXPECT_EQ(order, (std::vector<std::string>{"http://fast", "http://first", "http://second", "http://slow",
                                             "http://A:y", "http://a:HTTP 404 Not Found", "http://a:other",
                                             "http://ab:x", "http://z:down"}));
}

TEST(CompareProbeResults, IsAStrictOrdering) {
  const auto a = ok("x", 5), b = ok("y", 5), f = err("x", "e");
  // Equal times compare neither way, as a strict weak ordering requires.
  EXPECT_FALSE(compare_probe_results(a, b));
  EXPECT_FALSE(compare_probe_results(b, a));
  EXPECT_FALSE(compare_probe_results(a, a));
  EXPECT_TRUE(compare_probe_results(a, f));
  EXPECT_FALSE(compare_probe_results(f, a));
  EXPECT_FALSE(compare_probe_results(f, f));
  // Bytes compare unsigned: a high byte sorts after ASCII.
  EXPECT_TRUE(compare_probe_results(err("http://z", "e"), err("http://\xc3\xa9", "e")));
}

TEST(BenchmarkReport, HeaderThenOneLinePerResult) {
  // With no results the report is the header line alone.
  EXPECT_EQ(benchmark_report({}), "Gateway Benchmark Results:\n");
  EXPECT_EQ(benchmark_report({ok("http://a/", 12), err("http://b", "HTTP 404 Not Found")}),
            "Gateway Benchmark Results:\n✅ http://a/: 12ms\n❌ http://b: HTTP 404 Not Found\n");
}

TEST(ProbeResultDebugForm, OkAndErr) {
  EXPECT_EQ(debug_probe_result(ok("http://127.0.0.1:25680", 12)), R"(("http://127.0.0.1:25680", Ok(12)))");
  EXPECT_EQ(debug_probe_result(err("gw", "say \"no\"")), R"(("gw", Err("say \"no\"")))");
}

TEST(ProbeUrl, TrailingSlashesTrimmedAndTimeAppended) {
  const std::string tail = "/ipfs/QmQPeNsJPyVWPFDVHb77w8G42Fvo15z4bG2X8D2GhfbSXc/readme?nocache=1700000000";
  // 1700000000 goes in as the nocache value. Any number of trailing slashes on the base is
  // dropped, and an empty base leaves the path alone.
  EXPECT_EQ(probe_url("https://gw.example", 1700000000), "https://gw.example" + tail);
  EXPECT_EQ(probe_url("https://gw.example///", 1700000000), "https://gw.example" + tail);
  EXPECT_EQ(probe_url("", 1700000000), tail);
}

}  // namespace
}  // namespace qorn::middleware
