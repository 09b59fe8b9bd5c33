/*
 * Hands the process arguments to lanzador::main and returns its exit code.
 */
#include "instalador/lanzador.h"

int main(int argc, char** argv) { return lanzador::main(argc, argv); }
