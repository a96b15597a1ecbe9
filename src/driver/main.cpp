/*
 * Hands control to run_main and returns its result as the exit status.
 */
#include "driver/run_main.h"

int main() { return qv::run_main(); }
