// Build step: makes the city dictionary city.mai from the ZIP code table.
//   make_city_dictionary zip-cities.csv OUTPUT

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "tools/zip_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_city_dictionary ZIP_TABLE.csv OUTPUT\n");
    return 2;
  }
  try {
    namespace fs = std::filesystem;
    const auto records =
        brightpost::sample::BuildCityDictionary(brightpost::sample::ReadZipTable(argv[1]));
    const fs::path output = argv[2];
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    // Written beside the target and renamed, so a failed build never leaves half a file.
    const fs::path partial = output.string() + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      for (const auto& r : records) out.write(r.data(), static_cast<std::streamsize>(r.size()));
      out.close();
      if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_city_dictionary: %s\n", e.what());
    return 1;
  }
  return 0;
}
