#pragma once
// Random setup secrets: the web wizard's URL token and the initial admin password.

#include <cstddef>
#include <string>
#include <string_view>

namespace norvex {

// Upper-case letters without I and O, lower-case letters without l, digits 2 to 9, and
// five punctuation characters: nothing that is easily confused when read or typed.
inline constexpr std::string_view kSecretAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%";
inline constexpr std::size_t kMaxSecretLength = 256;

// A text of exactly `length` characters (1 to kMaxSecretLength) from kSecretAlphabet, each
// equally likely: a byte of the kernel's random source per character, drawn again when it
// lies above the largest multiple of the alphabet size. Throws std::invalid_argument
// "Invalid setup secret length" for any other length and std::runtime_error when the
// random source fails.
std::string GenerateSecret(std::size_t length);

}  // namespace norvex
