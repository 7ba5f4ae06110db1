#include "main/startup.hpp"

int main(int argc, char** argv) { return tessaline::run(argc, argv); }
