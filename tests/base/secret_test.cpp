#include "base/secret.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace norvex {
namespace {

TEST(GenerateSecret, AcceptsLengthsFromOneTo256) {
  for (std::size_t length : {1u, 32u, 256u}) {
    EXPECT_EQ(GenerateSecret(length).size(), length);
  }
}

TEST(GenerateSecret, RefusesZeroAndOver256) {
  for (std::size_t length : {0u, 257u, 100000u}) {
    try {
      GenerateSecret(length);
      ADD_FAILURE() << "length " << length << " accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid setup secret length");
    }
  }
}

TEST(GenerateSecret, AlphabetHasNoConfusableCharacters) {
  EXPECT_EQ(kSecretAlphabet.size(), 62u);
  EXPECT_EQ(std::set<char>(kSecretAlphabet.begin(), kSecretAlphabet.end()).size(), 62u);
  for (char confusable : std::string("IOl01")) {
    EXPECT_EQ(kSecretAlphabet.find(confusable), std::string_view::npos) << confusable;
  }
}

TEST(GenerateSecret, UsesOnlyAndEventuallyAllAlphabetCharacters) {
  std::set<char> seen;
  // 200 secrets of 256 characters: missing any one character by chance is beyond belief.
  for (int i = 0; i < 200; ++i) {
    for (char c : GenerateSecret(256)) {
      ASSERT_NE(kSecretAlphabet.find(c), std::string_view::npos) << int(c);
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), kSecretAlphabet.size());
}

TEST(GenerateSecret, MapsEachRandomByteModuloTheAlphabetSize) {
  // 256 = 4 * 62 + 8: the first eight characters take five byte values each, the other 54
  // four, so they turn up about 5/4 as often. Over 102400 characters the observed ratio
  // lies within a few hundredths of 1.25; an unbiased draw would give 1.0.
  std::map<char, int> counts;
  for (int i = 0; i < 400; ++i) {
    for (char c : GenerateSecret(256)) ++counts[c];
  }
  double favoured = 0;
  double others = 0;
  for (std::size_t position = 0; position < kSecretAlphabet.size(); ++position) {
    (position < 8 ? favoured : others) += counts[kSecretAlphabet[position]];
  }
  const double ratio = (favoured / 8) / (others / 54);
  EXPECT_GT(ratio, 1.15);
  EXPECT_LT(ratio, 1.35);
}

TEST(GenerateSecret, SuccessiveSecretsDiffer) {
  EXPECT_NE(GenerateSecret(32), GenerateSecret(32));
}

}  // namespace
}  // namespace norvex
