// gen_context <qorn.conf.json> <out .cpp>
// Runs at build time: a setting that is not well formed stops the build.
#include <cstdio>
#include <fstream>

#include "conf_check.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: gen_context <qorn.conf.json> <out .cpp>\n", stderr);
    return 2;
  }
  const auto read = qorn::tools::read_text(argv[1]);
  if (!read) {
    std::fprintf(stderr, "gen_context: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string& text = *read;
  const auto conf = nlohmann::json::parse(text, nullptr, false, true);
  if (conf.is_discarded()) {
    std::fprintf(stderr, "gen_context: %s is not valid JSON\n", argv[1]);
    return 1;
  }
  auto config = qorn::tools::parse_project_config(conf);
  if (!config) {
    std::fprintf(stderr, "gen_context: %s: %s\n", argv[1], config.error().c_str());
    return 1;
  }
  const std::string source = qorn::tools::context_source(*config);
  if (const auto old = qorn::tools::read_text(argv[2]); old && *old == source) {
    return 0;  // unchanged: nothing downstream rebuilds
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << source;
  return out ? 0 : 1;
}
