// The tool walks: Google Benchmark cases over a generated tree, plus run-once modes that
// tools_walk.sh times against du and find on the same tree:
//   tools_bench --generate DIR FILES   build a home-like tree of FILES files under DIR
//   tools_bench --measure PATH         print "bytes files" of measure_path(PATH)
//   tools_bench --large HOME           print how many large files the home walk found
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/large_files.hpp"
#include "tools/measure.hpp"

namespace {

using namespace vond::tools;

void make_dir(const std::string& p) { ::mkdir(p.c_str(), 0755); }

void make_file(const std::string& p, off_t size) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(p.c_str());
    std::exit(1);
  }
  if (size > 0 && ::ftruncate(fd, size) != 0) std::perror("ftruncate");
  ::close(fd);
}

// Folders of 50 files, 20 folders per level, three levels, spread over ordinary, Library, hidden
// and package folders like a home; every 2000th file is a sparse large file.
void generate(const std::string& root, long files) {
  make_dir(root);
  const char* tops[] = {"Documents", "Movies", "Library", ".cache", "Projects", "Apps/Tool.app", "Music", "Pictures"};
  make_dir(root + "/Apps");
  long made = 0;
  for (int t = 0; made < files; ++t) {
    std::string top = root + "/" + tops[t % 8] + (t >= 8 ? std::to_string(t / 8) : "");
    make_dir(top);
    for (int a = 0; a < 20 && made < files; ++a) {
      std::string da = top + "/d" + std::to_string(a);
      make_dir(da);
      for (int b = 0; b < 20 && made < files; ++b) {
        std::string db = da + "/e" + std::to_string(b);
        make_dir(db);
        for (int f = 0; f < 50 && made < files; ++f, ++made) {
          off_t size = made % 2000 == 0 ? static_cast<off_t>(LARGE_FILE_MIN_BYTES) + made : 100 + made % 4000;
          make_file(db + "/file-" + std::to_string(f) + ".dat", size);
        }
      }
    }
  }
}

// A tree of 20,000 files made on first use and removed at exit.
struct BenchTree {
  BenchTree() {
    char templ[] = "/tmp/vond-tools-bench-XXXXXX";
    dir = ::mkdtemp(templ);
    generate(dir + "/home", 20000);
  }
  ~BenchTree() { std::filesystem::remove_all(dir); }
  std::string dir;
};

std::string bench_tree() {
  static BenchTree tree;
  return tree.dir;
}

void BM_MeasurePath(benchmark::State& state) {
  const std::string home = bench_tree() + "/home";
  for (auto _ : state) benchmark::DoNotOptimize(measure_path(home));
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_MeasurePath)->Unit(benchmark::kMillisecond);

void BM_WalkLargeFiles(benchmark::State& state) {
  const std::string home = bench_tree() + "/home";
  for (auto _ : state) benchmark::DoNotOptimize(walk_large_files(home));
}
BENCHMARK(BM_WalkLargeFiles)->Unit(benchmark::kMillisecond);

void BM_IncludeInLargeFiles(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(include_in_large_files("/Users/ana", "/Users/ana/Projects/d1/e2/Some Film.mov"));
}
BENCHMARK(BM_IncludeInLargeFiles);

void BM_Selection(benchmark::State& state) {
  for (auto _ : state) {
    LargeFileSelection sel;
    for (uint64_t i = 0; i < 10000; ++i) sel.add({(i * 2654435761u) % 100000, "/h/f" + std::to_string(i), i});
    benchmark::DoNotOptimize(sel.take());
  }
}
BENCHMARK(BM_Selection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    generate(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    Measure m = measure_path(argv[2]);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(m.bytes), static_cast<unsigned long long>(m.files));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--large") == 0) {
    std::printf("%zu\n", walk_large_files(argv[2]).size());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
