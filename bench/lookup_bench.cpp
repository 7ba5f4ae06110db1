// The lookup by settings that every setTitle, setImage and setValue from the
// editor pays, against registries of 10, 100 and 1,000 keys. The key asked for
// is the last one registered, so each lookup walks the whole registry.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "actions/actions.hpp"
#include "json/json.hpp"
#include "main/plugin.hpp"
#include "main/unity_handlers.hpp"

namespace {

using tessaline::json::Object;
using tessaline::json::Value;

Value settings_of(int key) {
  Object s;
  s.set("group-id", "bench");
  s.set("id", "key-" + std::to_string(key));
  s.set("type", "float");
  s.set("value", "60.5");
  s.set("object", "Main Camera");
  s.set("method", "set_fieldOfView");
  return Value(std::move(s));
}

void register_keys(tessaline::ActionRegistry& actions, int n) {
  for (int key = 0; key < n; ++key) {
    Value context("context-" + std::to_string(key));
    Object coordinates{{"column", key % 8}, {"row", key / 8}};
    actions.insert(context, std::make_shared<tessaline::InvokeMethodAction>(
                                context, settings_of(key), Value(std::move(coordinates))));
  }
}

void BM_LookupBySettings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tessaline::ActionRegistry actions;
  register_keys(actions, n);
  const Value group("bench");
  const Value id("key-" + std::to_string(n - 1));
  for (auto _ : state) {
    auto match = tessaline::find_action_by_settings(actions, group, id);
    if (!match) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(match);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LookupBySettings)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
