#include "app/run.hpp"

int main(int argc, char** argv) { return brimlet::run(argc, argv); }
