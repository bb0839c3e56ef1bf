#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivd::text {

// Number of Unicode scalar values of valid UTF-8 (JSON parsing has already validated it).
std::size_t scalar_count(std::string_view utf8);

// Removes Unicode white space and line breaks at both ends.
std::string trim(std::string_view utf8);

// Unicode lower-case mapping (root locale): emails and identifiers.
std::string lower(std::string_view utf8);

// NFKC with case folding: the form that case-insensitive search compares.
std::string search_key(std::string_view utf8);

}  // namespace kivd::text
