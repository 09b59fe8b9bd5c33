// Stamps one photo from the command line, to look at the result:
//   estampar <photo> <logo 0|1> <seal 0|1> <frame 0|1> [quality]
#include <cstdio>
#include <cstdlib>

#include "imaging/imaging.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "uso: estampar <foto> <logo 0|1> <sello 0|1> <marco 0|1> [calidad]\n");
    return 2;
  }
  bool logo = argv[2][0] == '1', sello = argv[3][0] == '1', marco = argv[4][0] == '1';
  try {
    auto p = imaging::apply_seal(argv[1], std::nullopt, logo, sello, marco);
    if (argc > 5) p = imaging::add_quality(p, std::atoi(argv[5]), sello, marco);
    std::printf("%s\n", p.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
