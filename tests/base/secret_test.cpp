#include "base/secret.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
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
  EXPECT_EQ(std::set<char>(kSecretAlphabet.begin(), kSecretAlphabet.end()).size(),
            kSecretAlphabet.size());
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

// Pearson's chi-square statistic of the character counts against equal frequencies.
double ChiSquare(const std::map<char, int>& counts, int total) {
  const double expected = static_cast<double>(total) / kSecretAlphabet.size();
  double statistic = 0;
  for (const char c : kSecretAlphabet) {
    const auto found = counts.find(c);
    const double observed = found == counts.end() ? 0 : found->second;
    statistic += (observed - expected) * (observed - expected) / expected;
  }
  return statistic;
}

// 102400 characters: with 61 degrees of freedom the statistic of a fair draw is about
// 61 +- 11, and exceeds 150 with a chance below one in a billion. A byte taken modulo the
// alphabet size (256 = 4 * 62 + 8, so eight characters come 5/4 as often) gives about 670.
constexpr int kSecretsDrawn = 400;
constexpr double kChiSquareBound = 150;

TEST(GenerateSecret, NoCharacterIsFavoured) {
  std::map<char, int> counts;
  for (int i = 0; i < kSecretsDrawn; ++i) {
    for (const char c : GenerateSecret(256)) ++counts[c];
  }
  EXPECT_LT(ChiSquare(counts, kSecretsDrawn * 256), kChiSquareBound);
}

// The bound above catches a generator that maps each random byte modulo the alphabet size.
TEST(GenerateSecret, TheBiasCheckCatchesAModuloDraw) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<unsigned> bytes(0, 255);
  std::map<char, int> counts;
  for (int i = 0; i < kSecretsDrawn * 256; ++i) {
    const unsigned byte = bytes(random);
    ++counts[kSecretAlphabet[byte % kSecretAlphabet.size()]];
  }
  EXPECT_GT(ChiSquare(counts, kSecretsDrawn * 256), kChiSquareBound);
}

TEST(GenerateSecret, SuccessiveSecretsDiffer) {
  EXPECT_NE(GenerateSecret(32), GenerateSecret(32));
}

}  // namespace
}  // namespace norvex
