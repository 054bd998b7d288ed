/*
 * Collects the records that can still be read from a data file into one result. A file that has a
 * problem or cannot be opened yields only an error text. Otherwise a single pass visits candidate
 * blocks, either the slots the header's regions name or every unit of the file. Both ways end in
 * the same decoding step, which counts the page, copies its leaf records out and frees the decoded
 * tree. A page that fails there does not stop the pass.
 */
#include "tree/salvage.h"

#include <exception>
#include <vector>

#include "pagefile/bytecoding.h"
#include "pagefile/corruption.h"
#include "pagefile/fileheader.h"
#include "pagefile/osfile.h"
#include "pagefile/pageimage.h"
#include "pagefile/pagerecords.h"
#include "tree/filecheck.h"

namespace vlr::tree {

namespace {

// Holds the state of one pass. The file and the result are borrowed and must outlive it; the empty
// tree handed to each decode is its own, hence no copying.
class Salvager {
 public:
  Salvager(pagefile::OsFile& file, Salvage& salvage)
      : file_(file), salvage_(salvage), length_(file.length()), empty_(pagefile::new_empty_tree()) {}
  ~Salvager() { pagefile::free_empty_tree(empty_); }
  Salvager(const Salvager&) = delete;
  Salvager& operator=(const Salvager&) = delete;

  void run() {
    pagefile::FileHeader header;
    const bool intact = file_.read(0, header.bytes(), pagefile::kFileHeaderSize) == pagefile::kFileHeaderSize &&
                        header.valid() && regions_fit(header);
    salvage_.header_intact = intact;
    if (intact) {
      salvage_.last_number = header.number();
      read_regions(header);
    } else {
      scan_units();
    }
  }

 private:
  // Whether the header's regions follow one another and hold whole pages.
  // (A region may run past the end of a file cut short: its slots there
  // are unreadable pages.)
  static bool regions_fit(const pagefile::FileHeader& header) {
    // Carries the end of the previous region, so that regions may leave gaps but never overlap or
    // run backwards.
    std::uint32_t below = header.region_end(0);
    for (int i = 1; i <= pagefile::kLargestSizeClass; ++i) {
      const std::uint32_t start = header.region_start(i);
      const std::uint32_t end = header.region_end(i);
      // The order test comes before the subtraction, which is unsigned and would wrap. For class
      // 3, references 10 to 22 hold four whole pages; 10 to 21 would be refused.
      if (start < below || end < start || (end - start) % static_cast<std::uint32_t>(i) != 0) {
        return false;
      }
      below = end;
    }
    return true;
  }

  void read_regions(const pagefile::FileHeader& header) {
    for (int i = 1; i <= pagefile::kLargestSizeClass; ++i) {
      const auto size_class = static_cast<std::uint32_t>(i);
      for (std::uint32_t ref = header.region_start(i); ref < header.region_end(i); ref += size_class) {
        const std::uint64_t offset = pagefile::home_offset(static_cast<pagefile::PageRef>(ref));
        if (offset >= length_) {
          // One entry stands for all the slots left in the region: class 4 with 20 references to
          // go gives 5 missing, reported as this one "and 4 more".
          const std::uint32_t missing = (header.region_end(i) - ref) / size_class;
          salvage_.unreadable_pages[offset] =
              "and " + std::to_string(missing - 1) + " more of its region lie past the end of the file";
          break;
        }
        std::string problem = read_page(offset, size_class * pagefile::kPageUnit);
        if (!problem.empty()) salvage_.unreadable_pages[offset] = std::move(problem);
      }
    }
  }

  // Without a header: every unit that begins a plausible page is tried, and
  // a page that decodes is passed over whole.
  void scan_units() {
    std::uint8_t head[pagefile::kIoBlock];
    for (std::uint64_t offset = pagefile::kFileHeaderSize; offset + pagefile::kPageUnit <= length_;) {
      std::uint32_t size = 0;
      if (file_.read(offset, head, pagefile::kIoBlock) == pagefile::kIoBlock && pagefile::get32(head + pagefile::kPageHomeAt) == offset) {
        const std::uint32_t stored = pagefile::get16(head + pagefile::kPageStoredLengthAt);
        if (stored >= pagefile::kPageHeaderSize && stored <= pagefile::kLargestPageBytes &&
            offset + pagefile::round_to_units(stored) <= length_) {
          size = pagefile::round_to_units(stored);
        }
      }
      // A stored length of 700 is read as 768 bytes and, once decoded, passed over whole. After a
      // failure the step is a single unit, as a real page may begin inside the block just tried.
      offset += size != 0 && read_page(offset, size).empty() ? size : pagefile::kPageUnit;
    }
  }

  // Reads and decodes the block at offset; answers what was wrong, or
  // nothing when its records were taken.
  std::string read_page(std::uint64_t offset, std::uint32_t size) {
    block_.resize(size);
    // A slot that begins inside the file may still run over its end, which the region walk leaves
    // to this test.
    if (offset + size > length_ || file_.read(offset, block_.data(), size) != size) {
      return "lies past the end of the file";
    }
    pagefile::DecodedPage decoded;
    try {
      decoded = pagefile::decode_page_image(block_.data(), size, empty_, scratch_);
    } catch (const pagefile::DataCorruption& corruption) {
      return "does not decode (corruption " + std::to_string(corruption.number()) + ")";
    } catch (const std::exception&) {
      return "does not decode";
    }
    if (decoded.level != 0) {
      ++salvage_.internal_pages;
    } else {
      ++salvage_.leaf_pages;
      take_records(decoded.records);
    }
    // Internal pages are freed here too; the records taken are copies and do not point into this
    // tree.
    pagefile::free_tree(decoded.records);
    return {};
  }

  void take_records(pagefile::StoredRecord* root) {
    for (pagefile::StoredRecord* r = pagefile::first_record(root); r != nullptr; r = pagefile::next_record(r)) {
      if (r->key_length == 0) continue;  // the minimum record
      std::string key(reinterpret_cast<const char*>(r->bytes()), r->key_length);
      std::string data(reinterpret_cast<const char*>(r->data()), r->data_length());
      // The first copy met wins and later data is dropped. With a header that is the one in the
      // smallest size class, in a scan the one at the lowest offset.
      if (!salvage_.records.emplace(std::move(key), std::move(data)).second) {
        ++salvage_.duplicate_keys;
      }
    }
  }

  pagefile::OsFile& file_;
  Salvage& salvage_;
  std::uint64_t length_;
  pagefile::StoredRecord* empty_;
  pagefile::PageScratch scratch_;
  std::vector<std::uint8_t> block_;
};

}  // namespace

Salvage salvage_data_file(const char* path, const char* owner_password) {
  Salvage salvage;
  salvage.error = data_file_problem(path);
  if (!salvage.error.empty()) return salvage;
  pagefile::OsFile file;
  if (file.open(path, kCheckAccess, owner_password).failed()) {
    salvage.error = "cannot be opened for reading";
    return salvage;
  }
  // Corruption met while decoding unwinds to the salvage, which goes on
  // with the next page.
  pagefile::UnwindingScope unwinding;
  // The temporary is destroyed at the end of this statement, so its use of the file is over before
  // the close.
  Salvager(file, salvage).run();
  file.close();
  return salvage;
}

}  // namespace vlr::tree
