/*
 * Checks the encoding functions against shared case tables: detecting a file's encoding, decoding
 * it to UTF-8, encoding it back, and the exact error texts. It expects a platform without an ANSI
 * code page, where that encoding is refused.
 */
#include <gtest/gtest.h>

#include "support/encoding_cases.h"
#include "text/encoding.h"

namespace lumenor {
namespace {

TEST(Encoding, DetectsByTheByteOrderMarkThenUtf8ThenGb18030) {
  for (const auto& c : test::detections()) {
    EXPECT_EQ(text::detect_encoding(c.file), c.encoding) << testing::PrintToString(c.file);
  }
  // Without the ANSI code page, bytes that are neither UTF-8 nor GB18030 are no text.
  EXPECT_EQ(text::detect_encoding("caf\xE9 "), std::nullopt);
  EXPECT_EQ(text::ansi_code_page(), 0u);
}

TEST(Encoding, RoundTripsEveryEncodingByteForByte) {
  for (const auto& c : test::round_trips()) {
    const std::string name(text::encoding_name(c.encoding));
    EXPECT_EQ(text::encoding_named(name), c.encoding);
    EXPECT_EQ(text::detect_encoding(c.file), c.encoding) << name;
    // The same sample is expected from every file, so any byte-order mark at its start must not
    // reach the text.
    auto decoded = text::decode(c.file, c.encoding);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, test::kSampleUtf8) << name;
    auto encoded = text::encode(*decoded, c.encoding);
    ASSERT_TRUE(encoded) << name;
    // The whole file must come back, mark included, so that saving unedited text changes no byte.
    EXPECT_EQ(*encoded, c.file) << name;
  }
}

TEST(Encoding, RefusesInvalidSequencesWithTheReadErrorText) {
  for (const auto& c : test::invalid_files()) {
    auto decoded = text::decode(c.file, c.encoding);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().message, c.error) << c.what;
  }
  EXPECT_EQ(text::decode("a", text::Encoding::ansi).error().message,
            "the ANSI code page exists only on Windows");
  // The text to encode is checked as well: FF cannot occur in UTF-8.
  EXPECT_EQ(text::encode("\xFF", text::Encoding::utf16le).error().message, "the text is not valid UTF-8");
  EXPECT_EQ(text::encoding_named("latin-1"), std::nullopt);
}

}  // namespace
}  // namespace lumenor
