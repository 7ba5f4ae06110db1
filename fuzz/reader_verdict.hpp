#pragma once
// The reader's own verdict on a text, which the record targets hold their
// records to: the value it parses to, or the text of its ParseError.
//
// Not thread-safe to share: each input makes its own.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace tessaline::fuzz {

struct ReaderVerdict {
  json::Value value;
  std::string error;  // empty when the text parsed
};

inline ReaderVerdict reader_verdict(std::string_view text) {
  ReaderVerdict verdict;
  try {
    verdict.value = json::parse(text);
  } catch (const json::ParseError& e) {
    verdict.error = e.what();
  }
  return verdict;
}

}  // namespace tessaline::fuzz
