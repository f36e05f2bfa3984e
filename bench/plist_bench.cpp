// What reading a property list costs: hostile lists whose shared references expand, the largest
// lists the reader accepts, and listings of 200 hostile bundles and agents.
//   plist_bench [benchmark flags]   time per read of each case (Google Benchmark, warm)
//   plist_bench --cost [case]       each case (or the one named) read once in a fresh child:
//                                   result, milliseconds and the peak resident memory the read
//                                   added; then, for scale, the time to touch that much fresh memory
//   plist_bench --list [count] [case]  apps_list and startup_list over `count` (200) bundles or
//                                   agents holding each hostile list (or the one named), each in a
//                                   fresh child: seconds, the reply's bytes as JSON, resident memory
//                                   before, at the peak, after
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/support/binary_plist.hpp"
#include "tools/apps.hpp"
#include "tools/plist.hpp"
#include "tools/roots.hpp"
#include "tools/startup_items.hpp"

namespace {

using namespace vond;
using namespace vond::tools;
using test::marker;
using test::shared_levels;
using test::append_be;
using test::wide_binary;

std::string array_of(const std::vector<uint16_t>& refs) {
  std::string a = marker(0xA, refs.size());
  for (uint16_t r : refs) append_be(a, r, 2);
  return a;
}

std::string ascii_string(size_t n) { return marker(0x5, n) + std::string(n, 'x'); }

std::string xml_doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

struct Case {
  const char* name;
  std::function<std::string()> make;
};

// Past every limit: the hostile lists, refused before anything is expanded.
std::vector<Case> hostile_cases() {
  return {
      // 3 x 2^17 references to one 4,000-byte string: 1.5 GB of text from 4 KB.
      {"shared_4000_byte_string", [] { return shared_levels(3, 18, ascii_string(4000)); }},
      // The same over a 16,000-byte string.
      {"shared_16000_byte_string", [] { return shared_levels(3, 18, ascii_string(16000)); }},
      // About 786,000 values from 150 bytes.
      {"shared_786k_values", [] { return shared_levels(3, 18, std::string("\x10\x00", 2)); }},
      // A megabyte of the smallest XML values: about 150,000.
      {"xml_1mib_of_true", [] {
         std::string body = "<array>";
         while (body.size() < kMaxPlistBytes - 100) body += "<true/>";
         return xml_doc(body + "</array>");
       }},
  };
}

// As large as the reader accepts, in each way a list can be large.
std::vector<Case> largest_cases() {
  const uint64_t values = kMaxPlistValues, bytes = kMaxPlistOutputBytes, file = kMaxPlistBytes;
  return {
      // Levels of arrays of two over an integer, as many values as accepted.
      {"binary_shared_values", [values] {
         int levels = 1;
         while ((uint64_t{2} << (levels + 1)) - 1 <= values) ++levels;
         return shared_levels(2, levels, std::string("\x10\x00", 2));
       }},
      // One array naming one object from each of its 32,767 places: the most values a list makes.
      {"binary_array_of_references", [values] {
         return wide_binary({array_of(std::vector<uint16_t>(values - 1, 1)), std::string("\x10\x00", 2)});
       }},
      // Seven references to one string of an eighth of the byte limit.
      {"binary_shared_bytes", [bytes] {
         std::vector<std::string> objects{array_of(std::vector<uint16_t>(7, 1)), ascii_string(bytes / 8 - 1024)};
         return wide_binary(objects);
       }},
      // One dictionary with as many distinct keys as accepted, all naming one value.
      {"binary_dictionary", [values] {
         const uint64_t pairs = values / 2 - 2;
         std::string dict = marker(0xD, pairs);
         for (uint64_t i = 0; i < pairs; ++i) append_be(dict, 2 + i, 2);
         for (uint64_t i = 0; i < pairs; ++i) append_be(dict, 1, 2);
         std::vector<std::string> objects{dict, "\x09"};
         for (uint64_t i = 0; i < pairs; ++i) objects.push_back(marker(0x5, 4) + std::to_string(10000 + i).substr(1));
         return wide_binary(objects);
       }},
      {"xml_array_of_true", [values] {
         std::string body = "<array>";
         for (uint64_t i = 0; i + 3 < values; ++i) body += "<true/>";
         return xml_doc(body + "</array>");
       }},
      {"xml_dictionary", [values] {
         std::string body = "<dict>";
         for (uint64_t i = 0; i + 4 < values / 2 * 2; i += 2) body += "<key>" + std::to_string(i) + "</key><true/>";
         return xml_doc(body + "</dict>");
       }},
      {"xml_one_string", [file] { return xml_doc("<string>" + std::string(file - 200, 'x') + "</string>"); }},
      {"xml_data", [file] {
         std::string b64;
         for (uint64_t i = 0; i < (file - 200) / 4; ++i) b64 += "QUJD";
         return xml_doc("<data>" + b64 + "</data>");
       }},
      {"xml_nested_128", [] {
         std::string open, close;
         for (int i = 0; i < 128; ++i) open += "<array>", close += "</array>";
         return xml_doc(open + close);
       }},
  };
}

// Accepted lists that cost or weigh the most in a listing: a 32 KB array of 32,767 references; an
// identifier and label of a megabyte of control bytes (six bytes each once written as JSON); a
// command line of 16,000 references to one 120-byte argument (a 32 KB file, 1.9 MB once joined).
std::vector<Case> listing_cases() {
  auto text = [](const std::string& t) { return marker(0x5, t.size()) + t; };
  return {
      {"array_of_32767_references", [] {
         return wide_binary({array_of(std::vector<uint16_t>(kMaxPlistValues - 1, 1)), std::string("\x10\x00", 2)});
       }},
      {"megabyte_of_control_bytes", [text] {
         // Both keys name the one string.
         std::string both = marker(0xD, 2);
         for (uint64_t ref : {1, 2, 3, 3}) append_be(both, ref, 2);
         return wide_binary({both, text("CFBundleIdentifier"), text("Label"), text(std::string(1040007, '\x01'))});
       }},
      {"arguments_of_16000_references", [text] {
         std::string args = array_of(std::vector<uint16_t>(16000, 6));
         std::string dict = marker(0xD, 2);
         for (uint64_t ref : {1, 2, 3, 4}) append_be(dict, ref, 2);
         return wide_binary({dict, text("Label"), text("ProgramArguments"), text("com.hostile"), args,
                             text("/bin/sh"), text(std::string(120, 'a'))});
       }},
  };
}

// ---------------------------------------------------------------------------------------------

long status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) value = std::atol(line + n);
  std::fclose(f);
  return value;
}

// The peak resident size counts from here.
void reset_peak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    (void)!::write(fd, "5", 1);
    ::close(fd);
  }
}

// Runs fn in a child and waits; what the child prints is the result.
void in_child(const std::function<void()>& fn) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (the child ended with status %d)\n", status);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void cost_of(const Case& c) {
  const std::string bytes = c.make();
  in_child([&] {
    const long before = status_kib("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    auto r = read_plist_bytes(bytes);
    const double ms = ms_since(start);
    const long peak = status_kib("VmHWM:");
    std::printf("%-26s %9zu B  %-32s %9.2f ms  %9.1f MiB\n", c.name, bytes.size(),
                r ? "read" : r.error().c_str(), ms, (peak - before) / 1024.0);
  });
}

// What the machine takes to bring that much fresh memory in, the floor of a first read's time.
void touch_fresh(int mib) {
  in_child([&] {
    const auto start = std::chrono::steady_clock::now();
    const size_t n = static_cast<size_t>(mib) << 20;
    volatile char* block = static_cast<volatile char*>(std::malloc(n));
    for (size_t i = 0; i < n; i += 4096) block[i] = 1;
    const double ms = ms_since(start);
    std::free(const_cast<char*>(block));
    std::printf("%-26s %11s  %-32s %9.2f ms  %9d MiB\n", "touching fresh memory", "", "", ms, mib);
  });
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// `count` bundles (or agents) holding `list`, listed once in a child.
void listing(const char* what, const Case& c, int count) {
  const std::string list = c.make();
  char dir_template[] = "/tmp/vond-plist-bench-XXXXXX";
  const std::string root = ::mkdtemp(dir_template);
  const std::string home = root + "/home";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (std::strcmp(what, "apps_list") == 0)
      write_file(home + "/Applications/Hostile" + n + ".app/Contents/Info.plist", list);
    else
      write_file(home + "/Library/LaunchAgents/com.hostile." + n + ".plist", list);
  }
  std::filesystem::create_directories(root + "/sys");
  in_child([&] {
    ::setenv("HOME", home.c_str(), 1);
    ScopedSystemRoot scoped(root + "/sys");
    const long before = status_kib("VmRSS:");
    reset_peak();
    double s = 0;
    long peak = 0;
    size_t items = 0, reply = 0;
    {
      const auto start = std::chrono::steady_clock::now();
      auto r = std::strcmp(what, "apps_list") == 0 ? apps_list() : startup_list();
      s = ms_since(start) / 1000.0;
      if (r && r->is_array()) items = r->as_array().size();
      if (r) reply = r->dump().size();
      peak = status_kib("VmHWM:");
    }
    const long after = status_kib("VmRSS:");
    std::printf("%-12s %3d x %-32s %3zu items %8.3f s %10zu B   RSS %7.1f -> peak %7.1f -> %7.1f MiB\n", what,
                count, c.name, items, s, reply, before / 1024.0, peak / 1024.0, after / 1024.0);
  });
  std::filesystem::remove_all(root);
}

void BM_Read(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto r = read_plist_bytes(bytes);
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto chosen = [&](const Case& c, int arg) { return argc <= arg || std::strcmp(argv[arg], c.name) == 0; };
  if (argc >= 2 && std::strcmp(argv[1], "--cost") == 0) {
    std::printf("%-26s %11s  %-32s %12s  %13s\n", "case", "file", "result", "time", "peak added");
    for (const auto& c : hostile_cases())
      if (chosen(c, 2)) cost_of(c);
    for (const auto& c : largest_cases())
      if (chosen(c, 2)) cost_of(c);
    for (int mib : {1, 4, 8, 16}) touch_fresh(mib);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
    const int count = argc >= 3 ? std::atoi(argv[2]) : 200;
    for (const char* what : {"apps_list", "startup_list"}) {
      for (const auto& c : hostile_cases())
        if (chosen(c, 3)) listing(what, c, count);
      for (const auto& c : listing_cases())
        if (chosen(c, 3)) listing(what, c, count);
    }
    return 0;
  }
  // Hostile lists are refused in microseconds; the largest accepted ones show the reader's cost.
  for (const auto& c : hostile_cases()) benchmark::RegisterBenchmark(c.name, BM_Read, c.make());
  for (const auto& c : largest_cases())
    benchmark::RegisterBenchmark(c.name, BM_Read, c.make())->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
