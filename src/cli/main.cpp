/*
 * Hands the command line on and returns Main's result as exit status.
 */
#include "cli/dispatch.h"

int main(int argc, char** argv) { return tv::cli::Main(argc, argv); }
