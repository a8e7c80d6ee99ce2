// Spreadsheet and CSV reading, timed: runs MODE on FILE RUNS times and prints
// "<count> <best milliseconds>".
//   workbook   the spreadsheet model reads every sheet (count: cells)
//   xlsx       the spreadsheet loader's load() with display tables (count: records)
//   read_csv   the table layer reads the mapped CSV file into a typed frame (count: fields)
//   csv        the CSV loader: detection, decoding, one record per row (count: records)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "community/document_loaders/norvane_csv_loader.hpp"
#include "community/document_loaders/norvane_xlsx_loader.hpp"
#include "platform/office/office.hpp"
#include "platform/table/table.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_xlsx workbook|xlsx|read_csv|csv FILE [RUNS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string path = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  using Clock = std::chrono::steady_clock;
  double best = 1e18;
  std::size_t count = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (mode == "workbook") {
      const auto book = platform::office::xlsx::Workbook::open(path);
      count = 0;
      for (const auto& s : book.sheets()) count += s.cells().size();
    } else if (mode == "xlsx") {
      count = community::document_loaders::norvane_xlsx_loader::NorvaneXlsxLoader(path).load()->size();
    } else if (mode == "read_csv") {
      // The file as mapped, as a reader that streams it would see it: no
      // copy of 50 MB into fresh memory before the first field is read.
      const int fd = ::open(path.c_str(), O_RDONLY);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return 1;
      const auto size = static_cast<std::size_t>(st.st_size);
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      ::close(fd);
      if (map == MAP_FAILED) return 1;
      const auto frame = platform::table::read_csv(std::string_view(static_cast<const char*>(map), size), path);
      ::munmap(map, size);
      count = frame.rows() * frame.columns();
    } else if (mode == "csv") {
      count = community::document_loaders::norvane_csv_loader::NorvaneCSVLoader(path).load()->size();
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 2;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("%zu %.1f\n", count, best);
  return 0;
}
