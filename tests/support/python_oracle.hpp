#pragma once
// Asks Debian's Python (tests/support/python_oracle.py) about many cases at
// once: one process, one answer line per case line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tessaline::test {

inline std::vector<std::string> ask_python_oracle(const std::vector<std::string>& cases) {
  namespace fs = std::filesystem;
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                     "-" + std::to_string(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("tessaline-python-oracle-" + stamp);
  fs::create_directories(dir);
  const fs::path in = dir / "cases.txt", out = dir / "answers.txt";
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& line : cases) f << line << '\n';
  }
  const std::string script = std::string(TESSALINE_TEST_DIR) + "/support/python_oracle.py";
  const std::string command = std::string("\"") + TESSALINE_PYTHON + "\" \"" + script + "\" \"" +
                              in.string() + "\" \"" + out.string() + "\"";
  const int status = std::system(command.c_str());
  std::vector<std::string> answers;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) answers.push_back(line);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << command;
  EXPECT_EQ(answers.size(), cases.size()) << "the oracle answered a different number of cases";
  answers.resize(cases.size());
  return answers;
}

}  // namespace tessaline::test
