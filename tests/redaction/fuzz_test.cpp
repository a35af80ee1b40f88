// Randomised texts around a planted secret: whatever surrounds it, the secret must not
// survive redaction. The seed is fixed, so a failure reproduces; the failing text is
// printed in escaped form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"
#include "redaction/redaction.h"

namespace strev::redaction {
namespace fuzz_test {

// How a known secret is written where it is planted.
enum class Spelling { kAsIs, kUpper, kPercent, kUnicodeEscapes, kBase64 };

// A secret form: `text` with "{S}" where the secret goes. `known` forms pass the secret as
// a known secret; the others must be recognised by key or shape alone.
struct Form {
  const char* text;
  bool known = false;
  bool hex = false;
  Spelling spelling = Spelling::kAsIs;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"passkey={S}"},
      {"api_key: {S}"},
      {"token = \"{S}\""},
      {"password='{S}'"},
      {"secret=\"{S}"},
      {"\"passkey\":\"{S}\""},
      {"'rsskey': '{S}'"},
      {"X-Api-Key: {S}"},
      {"client_secret={S}"},
      {"Authorization: Bearer {S}"},
      {"Authorization: Basic {S}"},
      {"Cookie: theme=dark; session={S}"},
      {"https://tracker.example/{S}/announce"},
      {"http://t.example/announce.php?passkey={S}&uploaded=0"},
      {"https://t.example/announce.php/{S}?info_hash=x"},
      {"https://t.example/announce/{S}"},
      {"GET /api/torrents/{S}"},
      {"https://api.example/api/torrents/{S}/download"},
      {"https://img.example/proxy/{S}/a.png"},
      {"https://user:{S}@host.example/"},
      {"https://h.example/cb#access_token={S}&x=1"},
      {"https://h.example/?apikey={S}"},
      {"{\"user\":{\"passkey\":\"{S}\"},\"n\":1}"},
      {"[{\"token\":\"{S}\"}]"},
      {"{\"data\":\"{\\\"auth\\\":\\\"{S}\\\"}\"}"},
      {"{\"passkey\":\"{S}\",\"user\":{\"name\":"},
      {"\"token\":\"{S}"},
      {"https://outer.example/r?next=https%3A%2F%2Ft.example%2Fannounce.php%3Fpasskey%3D{S}"},
      {"https://outer.example/r?next=https://t.example/{S}/announce&x=1"},
      {"info hash {S}.", false, true},
      {"{S}", true},
      {"https://h.example/{S}", true},
      {"{\"note\":\"{S}\"}", true},
      {"prefix{S}suffix", true},
      // The configuration's own secret settings, in their YAML and JSON names.
      {"tmdb_api: {S}"},
      {"TMDBAPI={S}"},
      {"\"ImgBBAPI\": \"{S}\""},
      {"btn_api={S}"},
      {"ptscreens_api: '{S}'"},
      {"qbit_pass: {S}"},
      // Authorization schemes beyond bearer, basic and token.
      {"Authorization: ApiKey {S}"},
      {"Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n1\", uri=\"/\", response=\"{S}\""},
      // Secrets nested in a JSON-like block that does not parse.
      {"{'apikey': {'v': '{S}'}}"},
      {"{\"apikey\":{\"v\":\"{S}\"}"},
      {"{\"apikey\":[\"{S}\"]"},
      // Every pair of a cookie list.
      {"xCookie: uid=1; pass={S}"},
      {"Cookie: theme=dark; c_secure_uid=7; c_secure_pass={S}"},
      // A form field.
      {"<input type=\"hidden\" name=\"passkey\" value=\"{S}\">"},
      {"<input value='{S}' name=auth_token>"},
      // Tracker address shapes.
      {"https://t.example/ab-{S}_cd/announce"},
      {"https://t.example/announce/x_{S}-y"},
      {"https://t.example/rss/download/12345/{S}"},
      {"https://t.example/torrent/download/12345.{S}"},
      {"https://t.example/dl.php?id=1&pass={S}"},
      {"https://cdn.example/f.torrent?sig={S}&e=1"},
      {"https://t.example/get?k={S}"},
      // Percent-encoded separators.
      {"passkey%3D{S}"},
      {"q=%7B%22token%22%3A%22{S}%22%7D"},
      // Short password words.
      {"pass={S}"},
      {"pwd: {S}"},
      {"passwd={S}"},
      {"credentials: {S}"},
      // A known secret spelled otherwise.
      {"value {S} end", true, false, Spelling::kUpper},
      {"https://h.example/x?v={S}", true, false, Spelling::kPercent},
      {"{\"v\":\"{S}\"", true, false, Spelling::kUnicodeEscapes},
      {"blob {S}==", true, false, Spelling::kBase64},
  };
  return forms;
}

const std::vector<std::string>& Fragments() {
  static const std::vector<std::string> fragments = {
      " ", "  ", "\n", "\r\n", "\t", "x", "word", "error:", "a=b", ".", ",", ";", ":", ")", "(", "[", "]", "{",
      "}", "\"", "'", "it's", "\\", "/", "//", "?", "&", "#", "=", "-", "é", "\xff", std::string("\0", 1),
      "\x1b[31m", "\x1b[0m", "\x1b]0;", "\x07", "\xc2\x9b" "1m", "\xe2\x80\xae", "[INFO]", "{\"a\":1}",
      "https://example.org/x?y=1", "user@example.org", "->", "<", ">", "%", "%2", "+", "0123", "deadbeef",
      "core: upload failed tracker=BHD", "{\"token\":", "\"message\": \"",
  };
  return fragments;
}

std::string RandomSecret(std::mt19937_64& rng, bool hex) {
  static constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr std::string_view kHex = "0123456789abcdef";
  const std::string_view alphabet = hex ? kHex : kAlnum;
  std::uniform_int_distribution<size_t> length(hex ? 40 : 24, hex ? 64 : 40);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string secret;
  const size_t n = length(rng);
  for (size_t i = 0; i < n; ++i) secret += alphabet[pick(rng)];
  // At least one letter beyond "f", so that only the rule under test can catch it.
  if (!hex) secret[n / 2] = 'q';
  return secret;
}

std::string RandomJunk(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<size_t> pick(0, Fragments().size() - 1);
  std::string out;
  for (int i = count(rng); i > 0; --i) out += Fragments()[pick(rng)];
  return out;
}

std::string Spell(const std::string& secret, Spelling spelling, std::mt19937_64& rng) {
  static constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  switch (spelling) {
    case Spelling::kAsIs:
      return secret;
    case Spelling::kUpper:
      for (char c : secret) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return out;
    case Spelling::kPercent:
    case Spelling::kUnicodeEscapes: {
      // Some characters escaped, the others as they are.
      std::uniform_int_distribution<int> coin(0, 1);
      for (char c : secret) {
        if (coin(rng) == 0) {
          out += c;
        } else {
          const auto code = static_cast<unsigned>(c);
          out += spelling == Spelling::kPercent ? fmt::format("%{:02X}", code) : fmt::format("\\u{:04x}", code);
        }
      }
      return out;
    }
    case Spelling::kBase64: {
      // Inside a longer encoded text, at any offset ("user:secret" of a Basic credential).
      std::uniform_int_distribution<int> lead(0, 2);
      std::string bytes = std::string("xyz").substr(0, static_cast<size_t>(lead(rng))) + secret + "!";
      uint32_t bits = 0;
      int count = 0;
      for (unsigned char b : bytes) {
        bits = bits << 8 | b;
        count += 8;
        while (count >= 6) {
          count -= 6;
          out += kB64[(bits >> count) & 0x3F];
        }
      }
      if (count > 0) out += kB64[(bits << (6 - count)) & 0x3F];
      return out;
    }
  }
  return secret;
}

std::string Plant(const char* form, const std::string& secret) {
  std::string out(form);
  const size_t at = out.find("{S}");
  out.replace(at, 3, secret);
  return out;
}

// STREV_FUZZ_SEED and STREV_FUZZ_ITERATIONS allow longer runs by hand; the test itself
// always runs the fixed seed.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 0) : fallback;
}

TEST(RedactionFuzz, PlantedSecretNeverSurvives) {
  std::mt19937_64 rng(EnvNumber("STREV_FUZZ_SEED", 0x5eed2024));
  std::uniform_int_distribution<size_t> pick_form(0, Forms().size() - 1);
  std::uniform_int_distribution<int> coin(0, 1);
  const int kIterations = static_cast<int>(EnvNumber("STREV_FUZZ_ITERATIONS", 20000));
  int failures = 0;
  for (int i = 0; i < kIterations && failures < 10; ++i) {
    const Form& form = Forms()[pick_form(rng)];
    const std::string secret = RandomSecret(rng, form.hex);
    const std::string planted = Spell(secret, form.spelling, rng);
    std::string text = RandomJunk(rng) + Plant(form.text, planted) + RandomJunk(rng);
    // Sometimes a second, harmless form around it.
    if (coin(rng) == 1) text = RandomJunk(rng) + " " + text + " " + RandomJunk(rng);
    std::vector<std::string> secrets;
    if (form.known) secrets.push_back(secret);
    const std::string got = RedactValue(text, nullptr, secrets);
    // Of a base64 spelling, the characters that the secret alone decides must go.
    const std::string must_go = form.spelling == Spelling::kBase64 ? planted.substr(3, planted.size() - 6) : planted;
    if (got.find(secret) != std::string::npos || got.find(must_go) != std::string::npos) {
      ++failures;
      ADD_FAILURE() << "iteration " << i << " form " << Quote(form.text) << "\n input: " << Quote(text)
                    << "\noutput: " << Quote(got);
    }
  }
}

// A known secret broken up by control characters or escape sequences is still found once
// they are removed.
TEST(RedactionFuzz, KnownSecretSplitByControls) {
  std::mt19937_64 rng(7);
  const std::vector<std::string> breakers = {"\x01", "\x1b[0m", "\r", "\x7f", "\xe2\x80\xae", "\xc2\x85"};
  std::uniform_int_distribution<size_t> pick(0, breakers.size() - 1);
  for (int i = 0; i < 2000; ++i) {
    const std::string secret = RandomSecret(rng, false);
    std::string split = secret;
    std::uniform_int_distribution<size_t> at(1, split.size() - 1);
    split.insert(at(rng), breakers[pick(rng)]);
    // Surrounding text that cannot hide anything itself.
    const std::string text = "before " + split + (i % 2 == 0 ? " after" : "https://example.org/x?y=1");
    const std::vector<std::string> secrets = {secret};
    const std::string got = RedactValue(text, nullptr, secrets);
    ASSERT_EQ(got.find(secret), std::string::npos) << Quote(text) << " -> " << Quote(got);
    // Found after normalisation, so the output is the normalised text, not the split one.
    ASSERT_NE(got.find("[REDACTED]"), std::string::npos) << Quote(text) << " -> " << Quote(got);
  }
}

}  // namespace fuzz_test
}  // namespace strev::redaction
