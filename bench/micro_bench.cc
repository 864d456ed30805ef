// Micro-benchmarks of the program's inner loops, to find where the time of
// a trim goes: counting line feeds, scanning lines, the CR LF translation
// and reading dates. The file-based ones work on a generated file of 64 MiB
// that stays in the page cache, so they measure the program and the kernel's
// copy, not the device.
//
//   cmake -B build-micro -DSTOPPEL_BENCH=ON -DSTOPPEL_TESTS=OFF
//   cmake --build build-micro
//   build-micro/bench/micro_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dates/date_layout.h"
#include "dates/read_date.h"
#include "platform/posix_env.h"
#include "platform/unique_fd.h"
#include "textio/buffered_writer.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"

namespace {

constexpr size_t kFileBytes = 64 << 20;

// The Env that every benchmark reads and writes through.
os::PosixEnv posix;

// Dated lines of about 110 bytes, with LF or CR LF line ends.
std::string LogText(bool crlf, size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  unsigned seed = 12345;
  for (int i = 0; text.size() < bytes; ++i) {
    seed = seed * 1103515245 + 12345;
    char line[160];
    int n = std::snprintf(line, sizeof line,
                          "2026-12-%02d %02d:%02d:%02d.%03d INFO  [worker-%u] http.Handler - GET "
                          "/api/v1/items/%u 200 %ums user=u%u",
                          1 + (i / 100000) % 28, (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000,
                          seed % 16, seed % 100000, seed % 900, seed % 10000);
    text.append(line, static_cast<size_t>(n));
    text += crlf ? "\r\n" : "\n";
  }
  return text;
}

// A file in the temporary directory that holds `text`, removed at exit.
class TextFile {
 public:
  explicit TextFile(const std::string& text) {
    char name[] = "/tmp/stoppel-micro-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror("temporary file");
      std::exit(1);
    }
    path_ = name;
    fd_ = os::UniqueFd(posix, fd);
    size_ = static_cast<int64_t>(text.size());
  }
  ~TextFile() { ::unlink(path_.c_str()); }
  int fd() const { return fd_.get(); }
  int64_t size() const { return size_; }

 private:
  std::string path_;
  os::UniqueFd fd_;
  int64_t size_ = 0;
};

const TextFile& LfFile() {
  static TextFile file(LogText(false, kFileBytes));
  return file;
}

const TextFile& CrLfFile() {
  static TextFile file(LogText(true, kFileBytes));
  return file;
}

void BM_CountLineFeeds(benchmark::State& state) {
  const TextFile& file = LfFile();
  textio::Scratch scratch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(*textio::CountLineFeeds(posix, file.fd(), 0, file.size(), scratch));
  }
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);

void BM_OffsetAfterNthLineFeedFromEnd(benchmark::State& state) {
  const TextFile& file = LfFile();
  textio::Scratch scratch;
  int64_t lines = *textio::CountLineFeeds(posix, file.fd(), 0, file.size(), scratch);
  for (auto _ : state) {
    benchmark::DoNotOptimize(*textio::OffsetAfterNthLineFeedFromEnd(
        posix, file.fd(), 0, file.size(), lines / 10, scratch));
  }
  state.SetBytesProcessed(state.iterations() * file.size() / 10);
}
BENCHMARK(BM_OffsetAfterNthLineFeedFromEnd)->Unit(benchmark::kMillisecond);

void BM_LineScanner(benchmark::State& state) {
  const TextFile& file = state.range(0) ? CrLfFile() : LfFile();
  for (auto _ : state) {
    textio::LineScanner scanner(posix, file.fd(), 0, file.size(), 64);
    textio::ScannedLine line;
    int64_t lines = 0;
    while (scanner.Next(&line) == textio::LineScanner::Status::kLine) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_LineScanner)->Arg(0)->Arg(1)->ArgName("crlf")->Unit(benchmark::kMillisecond);

// A whole file appended to a writer on /dev/null through CopyFrom.
void BM_CopyFrom(benchmark::State& state) {
  const TextFile& file = state.range(0) ? CrLfFile() : LfFile();
  os::UniqueFd null(posix, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  textio::Scratch scratch;
  for (auto _ : state) {
    textio::BufferedWriter out(posix, null.get());
    benchmark::DoNotOptimize(out.CopyFrom(file.fd(), 0, file.size(), scratch));
    out.Flush();
  }
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_CopyFrom)->Arg(0)->Arg(1)->ArgName("crlf")->Unit(benchmark::kMillisecond);

dates::DateLayout IsoLayout() {
  dates::DateLayout layout;
  dates::ParseDateInfo("%Yxx-%m-%d", layout);
  layout.DateJedeZeile = true;
  return layout;
}

void BM_ReadDate(benchmark::State& state) {
  const dates::DateLayout layout = IsoLayout();
  const std::string line = "2026-12-16 10:00:01.229 INFO  [worker-12] http.Handler - GET /x 200";
  const dates::Datum today{.day = 16, .month = 12, .year = 2026};
  for (auto _ : state) {
    benchmark::DoNotOptimize(dates::ReadDate(line, true, layout, today).date);
  }
}
BENCHMARK(BM_ReadDate);

void BM_DateSpan(benchmark::State& state) {
  const dates::DateLayout layout = IsoLayout();
  const std::string line = "2026-12-16 10:00:01.229 INFO  [worker-12] http.Handler - GET /x 200";
  for (auto _ : state) {
    benchmark::DoNotOptimize(dates::DateSpan(line, layout));
  }
}
BENCHMARK(BM_DateSpan);

}  // namespace

BENCHMARK_MAIN();
