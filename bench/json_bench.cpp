// JSON read and write of the links' typical messages, each beside RapidJSON
// doing the same work on the same text: a DOM parse with exact doubles and
// NaN/Infinity accepted, and a compact write that escapes everything outside
// ASCII as our writer does. RapidJSON is the yardstick; ours should not lose.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "documents.hpp"
#include "json/json.hpp"

namespace {

using tessaline::json::Value;
// Pairs each parse and each dump of our library with a RapidJSON twin, and the registrations at
// the end run both on the same three texts. The parse benchmarks time building and freeing the
// tree, while the dump benchmarks parse once before their loop so that only writing is timed. Both
// RapidJSON functions share these flags, so the tree they dump is read by the same rules as the
// one they time.
constexpr unsigned kRapidFlags =
    rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag;

void BM_Parse_Tessaline(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    Value v = tessaline::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse_RapidJSON(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // Declared inside the loop so that the allocator's setup and release are timed, as they are
    // for the Value above.
    rapidjson::Document d;
    d.Parse<kRapidFlags>(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("RapidJSON parse error");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Dump_Tessaline(benchmark::State& state, const std::string& text) {
  const Value v = tessaline::json::parse(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = tessaline::json::dump(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // The tree never changes, so the last size times the passes is the total written. The rate
  // counts output bytes, not input bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Dump_RapidJSON(benchmark::State& state, const std::string& text) {
  rapidjson::Document d;
  d.Parse<kRapidFlags>(text.data(), text.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
        writer(buffer);
    d.Accept(writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

using tessaline::bench::deep_settings_text;
using tessaline::bench::key_down_text;
using tessaline::bench::set_image_text;

// The macro calls the text function when the benchmark runs, ahead of its timed loop, so building
// the static text is not measured.
BENCHMARK_CAPTURE(BM_Parse_Tessaline, keyDown, key_down_text());
BENCHMARK_CAPTURE(BM_Parse_RapidJSON, keyDown, key_down_text());
BENCHMARK_CAPTURE(BM_Parse_Tessaline, setImage, set_image_text());
BENCHMARK_CAPTURE(BM_Parse_RapidJSON, setImage, set_image_text());
BENCHMARK_CAPTURE(BM_Parse_Tessaline, deepSettings, deep_settings_text());
BENCHMARK_CAPTURE(BM_Parse_RapidJSON, deepSettings, deep_settings_text());
BENCHMARK_CAPTURE(BM_Dump_Tessaline, keyDown, key_down_text());
BENCHMARK_CAPTURE(BM_Dump_RapidJSON, keyDown, key_down_text());
BENCHMARK_CAPTURE(BM_Dump_Tessaline, setImage, set_image_text());
BENCHMARK_CAPTURE(BM_Dump_RapidJSON, setImage, set_image_text());
BENCHMARK_CAPTURE(BM_Dump_Tessaline, deepSettings, deep_settings_text());
BENCHMARK_CAPTURE(BM_Dump_RapidJSON, deepSettings, deep_settings_text());

}  // namespace
