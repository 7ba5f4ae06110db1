/*
 * Cases go to the script and answers come back through two text files in a fresh temporary
 * directory, and the caller waits until the interpreter has exited.
 */
#pragma once
// Asks Debian's Python about many cases at once: one process of an oracle
// script in tests/support/, one answer line per case line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tessaline::test {

inline std::vector<std::string> ask_oracle(const std::string& script_name,
                                           const std::vector<std::string>& cases) {
  namespace fs = std::filesystem;
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                     "-" + std::to_string(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("tessaline-python-oracle-" + stamp);
  fs::create_directories(dir);
  const fs::path in = dir / "cases.txt", out = dir / "answers.txt";
  {
    // The inner scope closes the file, so every case is written out before the script reads it.
    std::ofstream f(in, std::ios::binary);
    // A case must not contain a newline, or it becomes two lines and the counts no longer match.
    for (const auto& line : cases) f << line << '\n';
  }
  const std::string script = std::string(TESSALINE_TEST_DIR) + "/support/" + script_name;
  const std::string command = std::string("\"") + TESSALINE_PYTHON + "\" \"" + script + "\" \"" +
                              in.string() + "\" \"" + out.string() + "\"";
  const int status = std::system(command.c_str());
  std::vector<std::string> answers;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) answers.push_back(line);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << command;
  EXPECT_EQ(answers.size(), cases.size()) << "the oracle answered a different number of cases";
  // A failed EXPECT does not return, so the list is brought to the size of the cases: callers may
  // index it by case, and missing answers are empty.
  answers.resize(cases.size());
  return answers;
}

// tests/support/python_oracle.py: Python's repr, dict keys and failure texts.
inline std::vector<std::string> ask_python_oracle(const std::vector<std::string>& cases) {
  return ask_oracle("python_oracle.py", cases);
}

}  // namespace tessaline::test
