// Scantape: turns numbered screen captures of an 8-bit computer into a K7
// cassette image. The command line and the environment are not used.

#include <iostream>

#include "front/transfer_run.h"

int main() { return run_transfer(std::cin); }
