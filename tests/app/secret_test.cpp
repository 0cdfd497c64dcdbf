/*
 * Checks the setup secret generator from the outside: the lengths it takes and the message it
 * refuses others with, the make-up of its alphabet, and drawn secrets compared with that alphabet
 * and with each other.
 */
#include "app/secret.h"

#include <gtest/gtest.h>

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
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining lengths
      // are still tried.
      ADD_FAILURE() << "length " << length << " accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid setup secret length");
    }
  }
}

TEST(GenerateSecret, AlphabetHasNoConfusableCharacters) {
  EXPECT_EQ(kSecretAlphabet.size(), 62u);
  // A set drops repeats, so a size of 62 here too means that no character occurs twice, which
  // would make it come up more often.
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

TEST(GenerateSecret, SuccessiveSecretsDiffer) {
  EXPECT_NE(GenerateSecret(32), GenerateSecret(32));
}

}  // namespace
}  // namespace norvex
