// RedactValue over the forms in which secrets reach logs, errors and stored diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redaction/redaction.h"

namespace strev::redaction {
namespace redact_value_test {

// Real-looking secrets. None is made only of hexadecimal digits, so the long-hex rule cannot
// hide a miss of the rule under test.
constexpr const char* kPasskey = "k3Jd9QzLmN2pR7sT4vWx8yB1cF6gH0aE";
constexpr const char* kApiKey = "sk_live_51HqZtR2eZvKYlo2C9xQmP";
constexpr const char* kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kPassword = "Tr0ub4dor&3-horse";
constexpr const char* kSession = "s%3AqWz81nRtY6pLk0VbX.mN4oP";
constexpr const char* kInfoHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4";

struct Row {
  const char* name;
  std::string input;
  std::string want;
  std::vector<std::string> gone;  // texts that must not survive
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SecretFormsTest : public ::testing::TestWithParam<Row> {};

TEST_P(SecretFormsTest, SecretIsReplaced) {
  const Row& row = GetParam();
  const std::string got = RedactValue(row.input);
  EXPECT_EQ(got, row.want);
  for (const std::string& secret : row.gone) EXPECT_EQ(got.find(secret), std::string::npos) << secret;
}

std::string S(const char* s) { return s; }

INSTANTIATE_TEST_SUITE_P(
    Table, SecretFormsTest,
    ::testing::Values(
        // Announce addresses: passkey before or after the path, API torrents and proxy paths.
        Row{"announce_passkey_in_path", "announce https://tracker.example/" + S(kPasskey) + "/announce?event=started",
            "announce https://tracker.example/[REDACTED]/announce?event=started", {kPasskey}},
        Row{"announce_php_passkey_after", "GET /announce.php/" + S(kPasskey) + "?info_hash=x",
            "GET /announce.php/[REDACTED]?info_hash=[REDACTED]", {kPasskey}},
        Row{"announce_passkey_after_glued", "GET /announce/" + S(kPasskey) + "&event=started",
            "GET /announce/[REDACTED]&event=started", {kPasskey}},
        Row{"api_torrents_token", "https://tracker.example/api/torrents/" + S(kPasskey) + "/download",
            "https://tracker.example/api/torrents/[REDACTED]/download", {kPasskey}},
        Row{"proxy_secret", "image https://img.example/proxy/" + S(kApiKey) + "/poster.jpg",
            "image https://img.example/proxy/[REDACTED]/poster.jpg", {kApiKey}},
        // Query parameters, user information and fragments.
        Row{"query_passkey_sorted",
            "http://tracker.example/announce.php?uploaded=0&passkey=" + S(kPasskey) + "&port=6881",
            "http://tracker.example/announce.php?passkey=[REDACTED]&port=6881&uploaded=0", {kPasskey}},
        Row{"query_api_key", "fetch https://api.example/3/movie/550?api_key=" + S(kApiKey) + "&language=en-US.",
            "fetch https://api.example/3/movie/550?api_key=[REDACTED]&language=en-US.", {kApiKey}},
        Row{"query_rsskey_and_uid", "rss https://t.example/rss?uid=48213&rsskey=" + S(kPasskey),
            "rss https://t.example/rss?rsskey=[REDACTED]&uid=[REDACTED]", {kPasskey, "48213"}},
        Row{"userinfo", "clone https://uploader:" + S(kPassword) + "@git.example/repo.git",
            "clone https://[REDACTED]@git.example/repo.git", {kPassword, "uploader"}},
        Row{"fragment_token", "redirect https://app.example/cb#access_token=" + S(kJwt) + "&state=abc",
            "redirect https://app.example/cb#access_token=[REDACTED]&state=abc", {kJwt}},
        Row{"query_outside_url", "request failed: ?apikey=" + S(kApiKey) + "&q=x",
            "request failed: ?apikey=[REDACTED]&q=x", {kApiKey}},
        // Key and value text.
        Row{"password_equals", "login password=" + S(kPassword) + " failed", "login password=[REDACTED] failed",
            {kPassword}},
        Row{"api_key_colon", "api_key: " + S(kApiKey), "api_key: [REDACTED]", {kApiKey}},
        Row{"token_double_quoted", "token = \"" + S(kJwt) + "\"", "token = \"[REDACTED]\"", {kJwt}},
        Row{"secret_single_quoted", "secret='" + S(kPassword) + " more'", "secret='[REDACTED]'", {kPassword}},
        Row{"torrent_pass", "torrent_pass=" + S(kPasskey) + ";", "torrent_pass=[REDACTED];", {kPasskey}},
        Row{"session_id", "SessionId: " + S(kSession), "SessionId: [REDACTED]", {kSession}},
        Row{"anti_csrf", "anti-csrf-token=" + S(kApiKey), "anti-csrf-token=[REDACTED]", {kApiKey}},
        // Headers.
        Row{"authorization_bearer_items", "Authorization: Bearer " + S(kJwt) + ", scope=upload, realm=x",
            "Authorization: Bearer [REDACTED]", {kJwt}},
        Row{"cookie_pairs", "Cookie: PHPSESSID=" + S(kSession) + "; theme=dark; uid=42",
            "Cookie: [REDACTED]", {kSession, "theme"}},
        Row{"set_cookie", "Set-Cookie: session=" + S(kSession) + "; Path=/; HttpOnly", "Set-Cookie: [REDACTED]",
            {kSession}},
        // Shape alone.
        Row{"info_hash", "hash " + S(kInfoHash) + " already seeded", "hash [REDACTED] already seeded", {kInfoHash}},
        // JSON.
        Row{"json_member_sorted_compact", R"(body {"zeta": 1, "passkey": ")" + S(kPasskey) + R"(", "alpha": 2})",
            R"(body {"alpha":2,"passkey":"[REDACTED]","zeta":1})", {kPasskey}},
        Row{"json_nested_and_array", R"({"user":{"name":"x"},"items":[{"api_key":")" + S(kApiKey) + R"("}]})",
            R"({"items":[{"api_key":"[REDACTED]"}],"user":"[REDACTED]"})", {kApiKey}},
        Row{"json_string_holding_json", R"({"data":"{\"token\":\")" + S(kJwt) + R"(\"}"})",
            R"({"data":"{\"token\":\"[REDACTED]\"}"})", {kJwt}},
        Row{"json_value_with_url", R"({"msg":"see https://t.example/)" + S(kPasskey) + R"(/announce"})",
            R"({"msg":"see https://t.example/[REDACTED]/announce"})", {kPasskey}},
        // The configuration's own secret settings, under their YAML and JSON names.
        Row{"setting_yaml_name", "tmdb_api: " + S(kApiKey), "tmdb_api: [REDACTED]", {kApiKey}},
        Row{"setting_json_name", "BTNAPI=" + S(kApiKey) + " ImgBBAPI: " + S(kPasskey),
            "BTNAPI=[REDACTED] ImgBBAPI: [REDACTED]", {kApiKey, kPasskey}},
        Row{"setting_in_json_block", R"(saved {"PTScreensAPI":")" + S(kApiKey) + R"("})",
            R"(saved {"PTScreensAPI":"[REDACTED]"})", {kApiKey}},
        // Authorization schemes whose credential is not one bearer-like token.
        Row{"authorization_apikey", "Authorization: ApiKey " + S(kApiKey), "Authorization: ApiKey [REDACTED]", {kApiKey}},
        Row{"authorization_digest",
            R"(Authorization: Digest username="u", realm="r", nonce="n", uri="/", response=")" + S(kPasskey) + "\"",
            "Authorization: Digest [REDACTED]", {kPasskey}},
        // Structures under a secret key in a block that does not parse.
        Row{"unparsed_nested_object", "{'apikey': {'v': '" + S(kApiKey) + "'}}", "{'apikey': [REDACTED]}", {kApiKey}},
        Row{"unparsed_nested_array", R"(cut {"apikey":[")" + S(kApiKey) + "\"]", R"(cut {"apikey":[REDACTED])", {kApiKey}},
        // Every pair of a cookie list, also under a key that only ends in "cookie".
        Row{"cookie_list_glued_key", "xCookie: uid=1; pass=" + S(kSession), "xCookie: [REDACTED]", {kSession}},
        // A form field named as a secret.
        Row{"form_input", R"(<input type="hidden" name="passkey" value=")" + S(kPasskey) + R"(">)",
            R"(<input type="hidden" name="passkey" value="[REDACTED]">)", {kPasskey}},
        // Tracker address shapes.
        Row{"announce_passkey_with_dash", "https://t.example/ab-" + S(kPasskey) + "_cd/announce",
            "https://t.example/[REDACTED]/announce", {kPasskey}},
        Row{"rss_download_key", "https://t.example/rss/download/12345/" + S(kPasskey),
            "https://t.example/rss/download/12345/[REDACTED]", {kPasskey}},
        Row{"torrent_download_key", "https://t.example/torrent/download/12345." + S(kPasskey),
            "https://t.example/torrent/download/12345.[REDACTED]", {kPasskey}},
        Row{"query_pass_sig_k", "https://t.example/dl?id=1&pass=" + S(kPasskey) + "&sig=" + S(kApiKey) + "&k=" + S(kJwt),
            "https://t.example/dl?id=1&k=[REDACTED]&pass=[REDACTED]&sig=[REDACTED]", {kPasskey, kApiKey, kJwt}},
        // Percent-encoded separators.
        Row{"percent_encoded_pair", "next%3Fpasskey%3D" + S(kPasskey), "next%3Fpasskey%3D[REDACTED]", {kPasskey}},
        // Short password words.
        Row{"password_words", "pass=" + S(kPassword) + " pwd: " + S(kApiKey) + " passwd=" + S(kSession) +
                                  " credentials: " + S(kJwt),
            "pass=[REDACTED] pwd: [REDACTED] passwd=[REDACTED] credentials: [REDACTED]",
            {kPassword, kApiKey, kSession, kJwt}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(RedactValue, TextWithoutSecretsIsReturnedByteForByte) {
  for (const std::string& text : {std::string(), std::string("plain text"),
                                 std::string("colour \x1b[31mred\x1b[0m\r\n and a tab\t and \x01"),
                                 std::string("[INFO] started (3 files) at 12:00"), std::string("bad \xff\xfe utf-8")}) {
    EXPECT_EQ(RedactValue(text), text);
  }
}

TEST(RedactValue, RedactedTextLosesCarriageReturnsAndEscapes) {
  EXPECT_EQ(RedactValue("password=abc\r\nnext \x1b[1mline\x1b[0m"), "password=[REDACTED]\nnext line");
}

TEST(RedactValue, KnownSecrets) {
  const std::vector<std::string> secrets = {"", "cret", kPassword};
  EXPECT_EQ(RedactValue("a secretive word", nullptr, secrets), "a se[REDACTED]ive word");
  EXPECT_EQ(RedactValue("nothing here", nullptr, std::vector<std::string>{""}), "nothing here");
  // A secret hidden by control characters or an escape sequence is still found.
  EXPECT_EQ(RedactValue("x Tr0ub4\x01" "dor&3-\x1b[0mhorse y", nullptr, secrets), "x [REDACTED] y");
  // Percent-encoded inside a URL path and as a query value.
  const std::vector<std::string> api = {kApiKey};
  EXPECT_EQ(RedactValue("https://h.example/k/sk_live_51HqZtR2eZvKYlo2C9xQm%50?q=sk_live_51HqZtR2eZvKYlo2C9xQmP", nullptr, api),
            "https://h.example/k/[REDACTED]?q=[REDACTED]");
}

TEST(RedactValue, KnownSecretSpelledOtherwise) {
  const std::vector<std::string> secrets = {"Tr0ub4dor-3horse"};
  struct Case {
    std::string input, want;
  };
  const std::vector<Case> cases = {
      {"upper TR0UB4DOR-3HORSE end", "upper [REDACTED] end"},
      {"percent Tr%30ub4dor%2D3horse end", "percent [REDACTED] end"},
      {"escaped \\u0054r0ub4dor\\x2d3horse end", "escaped [REDACTED] end"},
      // base64 of "user:Tr0ub4dor-3horse": the characters the secret alone decides go.
      {"Basic-less dXNlcjpUcjB1YjRkb3ItM2hvcnNl", "Basic-less dXNlcjp[REDACTED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactValue(c.input, nullptr, secrets), c.want) << c.input;
  // Short secrets are replaced only as written.
  const std::vector<std::string> short_secret = {"abc"};
  EXPECT_EQ(RedactValue("abc ABC", nullptr, short_secret), "[REDACTED] ABC");
}

// A decoded value and the text of the same document redact the same members.
TEST(RedactValue, AgreesWithRedactPrivateInfo) {
  for (const char* key : {"secret", "client_secret", "tmdb_api", "QbitPass", "pwd", "credentials", "passkey"}) {
    json::Object members;
    members.push_back({key, json::Value::String("v4lue")});
    const json::Value value = json::Value::MakeObject(members);
    const json::Value redacted = RedactPrivateInfo(value);
    EXPECT_EQ(redacted.Find(key)->as_string(), "[REDACTED]") << key;
    const std::string text = std::string("{\"") + key + "\":\"v4lue\"}";
    EXPECT_EQ(RedactValue(text), std::string("{\"") + key + "\":\"[REDACTED]\"}") << key;
  }
}

TEST(RedactValue, KnownSecretEndingInPunctuationKeepsItsUrl) {
  // The secret is only visible in the decoded path, and only with the trailing dot.
  const std::vector<std::string> secrets = {"a b."};
  EXPECT_EQ(RedactValue("see https://h.example/a%20b. now", nullptr, secrets), "see https://h.example/[REDACTED] now");
}

TEST(RedactValue, KnownSecretAcrossQueryParametersRedactsTheWholeQuery) {
  const std::vector<std::string> secrets = {"1&b=2"};
  EXPECT_EQ(RedactValue("https://h.example/p?a=%31&b=2", nullptr, secrets), "https://h.example/p?[REDACTED]");
}

TEST(RedactValue, UrlEdgeCases) {
  EXPECT_EQ(RedactValue("http://user:pw@example.com/path?passkey=abc&lang=en#section"),
            "http://[REDACTED]@example.com/path?lang=en&passkey=[REDACTED]#section");
  EXPECT_EQ(RedactValue("https://example.com/x?a=1;b=2 and"), "https://example.com/x?[REDACTED] and");
  EXPECT_EQ(RedactValue("see file:///etc/passwd. or http://[::1/x)"), "see [REDACTED]. or [REDACTED])");
  EXPECT_EQ(RedactValue("bad https://host:port/x, then"), "bad [REDACTED], then");
}

TEST(RedactValue, JsonBlocks) {
  EXPECT_EQ(RedactValue("[INFO] values [1.0, 2e0] end"), "[INFO] values [1,2] end");
  // An apostrophe opens a quoted run, so the block after it is not parsed; the member is
  // still redacted in place.
  EXPECT_EQ(RedactValue("it's { \"note\" : \"x\", \"passkey\" : \"abc\" }"),
            "it's { \"note\" : \"x\", \"passkey\" : \"[REDACTED]\" }");
  // A number that does not fit a double leaves the block as text.
  EXPECT_EQ(RedactValue("{\"n\": 1e400}"), "{\"n\": 1e400}");
  // Escapes the canonical writer applies.
  EXPECT_EQ(RedactValue("{\"a\": \"<b>&\"}"), "{\"a\":\"\\u003cb\\u003e\\u0026\"}");
}

TEST(RedactValue, CustomAndEmptyKeySets) {
  const KeySet custom = {"Tracker-ID"};
  EXPECT_EQ(RedactValue(R"({"tracker_id":"7","passkey":"x"})", &custom), R"({"passkey":"[REDACTED]","tracker_id":"[REDACTED]"})");
  const KeySet none;
  // No key is sensitive by set; the header patterns still apply to the text form.
  EXPECT_EQ(RedactValue(R"({"user":"bob"} password=x)", &none), R"({"user":"bob"} password=[REDACTED])");
}

// Secrets that the fixed header patterns alone would let through.
TEST(RedactValue, SecretsOutsideParsedJson) {
  struct Case {
    std::string input, want;
  };
  const std::vector<Case> cases = {
      // JSON-form members in text that is not parsed as JSON: truncated, or after an apostrophe.
      {R"(response {"passkey":"abc123","user":{"name":"bob")", R"(response {"passkey":"[REDACTED]","user":[REDACTED])"},
      {R"(can't parse {"api_key": "k-1", "email": "a@b.example"})", R"(can't parse {"api_key": "[REDACTED]", "email": "[REDACTED]"})"},
      {R"('passkey': 'abc123')", R"('passkey': '[REDACTED]')"},
      {R"("apikey": 12345, "n": "ok")", R"("apikey": [REDACTED], "n": "ok")"},
      // A quoted value that is never closed runs to the end of the text.
      {R"(body truncated: {"token":"eyJhbGciOi)", R"(body truncated: {"token":"[REDACTED])"},
      {R"(password="hunter2 and more)", R"(password="[REDACTED])"},
      // Escaped JSON inside a string that is not parsed.
      {R"(it's {"data":"{\"auth\":\"abc\"}"})", R"(it's {"data":"{\"auth\":\"[REDACTED]\"}"})"},
      // Keys that end in a secret name.
      {"db_password=hunter2 client-secret: qq access_token=zz", "db_password=[REDACTED] client-secret: [REDACTED] access_token=[REDACTED]"},
      // Authorization schemes other than bearer.
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [REDACTED]"},
      {"authorization=token ghp_abcdef123", "authorization=token [REDACTED]"},
      // Malformed JSON: a member without value, a secret pair inside a key or value token.
      {R"({"token":"passkey":"abc123"})", R"({"token":"[REDACTED]":"[REDACTED]"})"},
      {R"("spasskey=abc123":core)", R"("spasskey=[REDACTED]":[REDACTED])"},
      {R"({"token":"x secret="abc123 end)", R"({"token":"[REDACTED])"},
      {R"({"token": "secret="abc123 end)", R"({"token": "[REDACTED])"},
      // Keys glued to other text.
      {"0123api_key: abc123 tail", "0123api_key: [REDACTED] tail"},
      {"y=1Authorization: Bearer abc123", "y=1Authorization: Bearer [REDACTED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactValue(c.input), c.want) << c.input;
}

// A URL swallows text next to it; what it swallowed is still searched.
TEST(RedactValue, SecretsNextToUrls) {
  struct Case {
    std::string input, gone;
  };
  const std::vector<Case> cases = {
      // A URL inside a query value.
      {"https://example.org/x?y=1http://t.example/announce.php?passkey=abc123xyz&u=0", "abc123xyz"},
      // The key of a quoted value inside the URL, the value after it.
      {R"(search https://api.example/s?q=password="hunter2xyz")", "hunter2xyz"},
      // An address that does not parse takes the key with it.
      {"//:X-Api-Key: abc123xyz", "abc123xyz"},
      // "announce://" inside a path reads as a scheme.
      {"it'shttps://tracker.example/k3Jd9QzLmN2pR7sT4vWx/announce://{", "k3Jd9QzLmN2pR7sT4vWx"},
      // A pair inside a decoded path.
      {"https://h.example/x%3Fpassword%3Dhunter2xyz", "hunter2xyz"},
  };
  for (const Case& c : cases) {
    const std::string got = RedactValue(c.input);
    EXPECT_EQ(got.find(c.gone), std::string::npos) << c.input << " -> " << got;
  }
  // A known secret glued to the front of a scheme keeps its letters' case, so it is found.
  const std::vector<std::string> secrets = {"8amgYM7Od"};
  EXPECT_EQ(RedactValue("x 8amg\x01YM7Odhttps://example.org/", nullptr, secrets), "x [REDACTED]https://example.org/");
}

TEST(RedactValue, HarmlessKeyValueTextIsKept) {
  for (std::string_view text : {"core: tracker auth unavailable tracker=BHD state=missing reason=expired decision=retry",
                                 "author=Someone monkey=3 keyboard=us", "\"name\": \"Movie\", \"year\": 1999"}) {
    EXPECT_EQ(RedactValue(text), text);
  }
}

TEST(RedactValue, InvalidUtf8DoesNotCutASecretShort) {
  const std::string got = RedactValue("passkey=ab\xff" "cdefgh tail");
  EXPECT_EQ(got.find("cdefgh"), std::string::npos) << got;
  EXPECT_NE(got.find("tail"), std::string::npos);
}

TEST(RedactValue, DeeplyNestedBlockIsBoundedAndStillRedacted) {
  std::string deep(100000, '[');
  deep += R"({"passkey":"abc123"})";
  deep += std::string(100000, ']');
  const std::string got = RedactValue(deep);
  EXPECT_EQ(got.find("abc123"), std::string::npos);
  EXPECT_NE(got.find(R"("passkey":"[REDACTED]")"), std::string::npos);
}

TEST(RedactPrivateInfo, ValuesAndDepthLimit) {
  json::Object members;
  members.push_back({"Password", json::Value::String("x")});
  members.push_back({"count", json::Value::NumberLiteral("1.0")});
  members.push_back({"note", json::Value::String("token=abc")});
  const json::Value got = RedactPrivateInfo(json::Value::MakeObject(members));
  EXPECT_EQ(got.Find("Password")->as_string(), "[REDACTED]");
  EXPECT_EQ(got.Find("count")->number_literal(), "1.0");
  EXPECT_EQ(got.Find("note")->as_string(), "token=[REDACTED]");
  EXPECT_TRUE(RedactPrivateInfo(json::Value()).is_null());

  json::Value deep = json::Value::String("leaf");
  for (int i = 0; i < 200; ++i) deep = json::Value::MakeArray({deep});
  json::Value v = RedactPrivateInfo(deep);
  int depth = 0;
  while (v.is_array()) {
    v = v.as_array().front();
    ++depth;
  }
  EXPECT_LT(depth, 200);
  EXPECT_EQ(v.as_string(), "[REDACTED]");
}

TEST(RedactPrivateInfo, KnownSecretsInKeysAndStrings) {
  json::Object members;
  members.push_back({"id-SEKRET", json::Value::String("has SEKRET inside")});
  const std::vector<std::string> secrets = {"SEKRET"};
  const json::Value got = RedactPrivateInfo(json::Value::MakeObject(members), nullptr, secrets);
  ASSERT_NE(got.Find("id-[REDACTED]"), nullptr);
  EXPECT_EQ(got.Find("id-[REDACTED]")->as_string(), "has [REDACTED] inside");
}

}  // namespace redact_value_test
}  // namespace strev::redaction
