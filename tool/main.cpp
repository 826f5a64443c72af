#include "tool/run_cli.h"

int main(int argc, char** argv) { return brevane::run_cli(argc, argv); }
