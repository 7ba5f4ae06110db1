// The dial steps, one call per dial tick event: the "float" and "int" typed
// steps and the dial-invoke decimal step, on the value texts keys hold.

#include <benchmark/benchmark.h>

#include <string>

#include "decimal/decimal.hpp"
#include "json/json.hpp"

namespace {

using tessaline::json::Value;

void BM_FloatStep(benchmark::State& state, const char* value) {
  const Value v(value);
  const Value ticks(1);
  for (auto _ : state) {
    std::string out = tessaline::decimal::float_step(v, ticks);
    benchmark::DoNotOptimize(out);
  }
}

void BM_DecimalStep(benchmark::State& state, const char* value, const char* steps) {
  const Value v(value);
  const Value s(steps);
  const Value ticks(2);
  for (auto _ : state) {
    std::string out = tessaline::decimal::decimal_step(v, ticks, s);
    benchmark::DoNotOptimize(out);
  }
}

void BM_IntStep(benchmark::State& state, const char* value) {
  const Value v(value);
  const Value ticks(-2);
  for (auto _ : state) {
    std::string out = tessaline::decimal::int_step(v, ticks);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK_CAPTURE(BM_FloatStep, short, "1.50");
BENCHMARK_CAPTURE(BM_FloatStep, 28digits, "12345678901234567890123456789");
BENCHMARK_CAPTURE(BM_DecimalStep, short, "10", "0.25");
BENCHMARK_CAPTURE(BM_DecimalStep, exponent, "1e3", "0.005");
BENCHMARK_CAPTURE(BM_IntStep, short, "7");
BENCHMARK_CAPTURE(BM_IntStep, spaced, " -1234567 ");

}  // namespace
