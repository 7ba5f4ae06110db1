#include <string_view>

#include "main/self_test.hpp"
#include "main/startup.hpp"

// `--self-test` alone selects the self-test; any other command line is the
// Stream Deck application's, and run() holds it to that.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--self-test") return tessaline::self_test();
  return tessaline::run(argc, argv);
}
