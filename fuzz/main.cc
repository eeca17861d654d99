// All fuzz targets in one program.
//
//   obrinda_fuzz                        lists the targets, each with the length of its brief run
//   obrinda_fuzz TARGET [-option...]    fuzzes it from its seeds; the options are libFuzzer's
//   obrinda_fuzz TARGET FILE...         runs these inputs, such as a finding
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/target.h"
#include "tests/harness/files.h"
#include "tests/harness/isolation.h"

namespace obrinda::fuzz {
namespace {

const Target* const kTargets[] = {
    &kTags,         &kV3Replies,    &kGatewayReplies, &kRouterPackets, &kChannelPackages,
    &kSerialFrames, &kSharedMemory, &kV2Frames,       &kV2Replies,     &kSymbolFile,
    &kSymbolXml,    &kSettings,     &kPlcIni,         &kUserFiles,     &kHostParameters};

const Target* g_target = nullptr;
uint64_t g_understood = 0;

const Target& Choose(int count, char** arguments) {
  for (const Target* target : kTargets) {
    if (count < 2) std::printf("%s %u\n", target->name, target->brief_runs);
    if (count >= 2 && std::string_view(arguments[1]) == target->name) return *target;
  }
  if (count >= 2) std::fprintf(stderr, "There is no target %s.\n", arguments[1]);
  std::exit(count < 2 ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Answers the names of the files, with commas between them.
std::string WriteSeeds(const Inputs& seeds) {
  std::string names;
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (!g_target->run(seeds[i])) {
      std::fprintf(stderr, "Seed %zu of %s is not understood.\n", i, g_target->name);
      std::exit(EXIT_FAILURE);
    }
    const std::string name = "seeds/" + std::to_string(i);
    test::WriteFile(name, AsText(seeds[i]));
    names += (i == 0 ? "" : ",") + name;
  }
  return names;
}

// Answers libFuzzer's command line. Of an option that is given twice it takes the last.
std::vector<std::string> Start(int count, char** arguments) {
  g_target = &Choose(count, arguments);
  std::vector<std::string> line{
      arguments[0],
      "-artifact_prefix=" + std::filesystem::absolute(g_target->name).string() + "-",
      "-malloc_limit_mb=256",
      "-timeout=60",
      "-max_len=8192",
      "-print_funcs=0",
      "-print_final_stats=1"};
  for (const std::string_view argument : std::span(arguments, count).subspan(2)) {
    line.emplace_back(argument.starts_with('-') ? argument
                                                : std::filesystem::absolute(argument).native());
  }

  static test::Isolation isolation;
  line.push_back("-seed_inputs=" + WriteSeeds(g_target->prepare()));
  std::atexit([] { std::fprintf(stderr, "stat::understood: %ju\n", uintmax_t{g_understood}); });
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* count, char*** arguments) {
  static std::vector<std::string> line = Start(*count, *arguments);
  static std::vector<char*> pointers;
  for (std::string& argument : line) pointers.push_back(argument.data());
  *count = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  *arguments = pointers.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_target->run({data, size})) ++g_understood;
  return 0;
}

}  // namespace obrinda::fuzz
