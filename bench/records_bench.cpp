// The records built for every message: EventData for each Stream Deck event
// (the parse included, as on_message pays it) and UnityResponseData for each
// editor message.

#include <benchmark/benchmark.h>

#include <string>

#include "documents.hpp"
#include "records/event_data.hpp"
#include "records/unity_response_data.hpp"

namespace {

void BM_EventData(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    tessaline::EventData data(text);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_UnityResponseData(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    tessaline::UnityResponseData data(text);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& set_title_text() {
  static const std::string text =
      R"({"event": "setTitle", "context": null, "payload": {"group-id": "camera", "id": "fov", "title": "60.5"}})";
  return text;
}

BENCHMARK_CAPTURE(BM_EventData, keyDown, tessaline::bench::key_down_text());
BENCHMARK_CAPTURE(BM_EventData, deepSettings, tessaline::bench::deep_settings_text());
BENCHMARK_CAPTURE(BM_UnityResponseData, setTitle, set_title_text());
BENCHMARK_CAPTURE(BM_UnityResponseData, setImage, tessaline::bench::set_image_text());

}  // namespace
