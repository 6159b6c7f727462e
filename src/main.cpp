/*
 * Entry point: runs the program, then exits with code 0.
 */
#include "lib/run.hpp"

int main() {
  qorn::run();
  return 0;
}
