// One pass of a key build: the key's entries rebuilt from the table's data
// records. The pass reads the data records once, in record-number order,
// from the key's mark (from record 1 with the full-build option, or for a
// run-time key), turns each into a sort element (the key value followed by
// the record number), sorts them and inserts them into the key in key
// order. The key's file is committed whenever it holds the build's commit
// pages (a cache setting) with the key marked incomplete from the pass's
// start, so a build cut short by a stop, a duplicate or a crash resumes from
// there; entries already in place stay.
//
// The context is also the resolver of the filter's field references: only
// a reference inside the record buffer is accepted.
#pragma once

#include <cstdint>
#include <memory>

#include "host/driverblocks.h"
#include "filter/expressions.h"
#include "filter/field_reference.h"
#include "host/hosterror.h"
#include "index/fixedsizeelements.h"
#include "index/sorter.h"
#include "pagefile/pagefile.h"
#include "tables/keyvalue.h"
#include "tables/opentable.h"
#include "tree/ownedrecord.h"
#include "tree/recordtree.h"

namespace vlr::index {

class BuildContext final : public filter::FieldResolver {
 public:
  // The sort's run budget and the buffer of each run's reader: a million
  // entries of a short key are sorted in memory, and a longer sort merges a
  // few large runs read back in large pieces. The sort then takes about
  // twice the budget (the elements, their addresses and the sort's keys).
  static constexpr std::uint32_t kSortRunBytes = 16 << 20;
  static constexpr std::uint32_t kSortReaderBuffer = 64 << 10;

  // A pass over key of table, which must be open and in update mode. pass
  // (from 1, or 0 for a single key) and total are for the progress reports.
  BuildContext(tables::Table& table, host::KeyDescriptor& key, int pass, int total);
  ~BuildContext();
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;

  // Runs the pass; filter (or nullptr) selects the records that get an
  // entry. Answers kNone, kDuplicateKey with every other entry built,
  // kBuildStopped, or the error of the filter, the sort or a commit.
  [[nodiscard]] host::HostError run(const char* filter);

  // The resolver's operations.
  int check_field(const Ufo* field) override;
  void release_field(Ufo* field) override;

 private:
  struct ParsedDeleter {
    void operator()(HstParsed* parsed) const { Hst$FreeParsed(parsed); }
  };

  pagefile::PageFile& key_file() const;
  // Whether the key's file holds enough changed pages for a commit.
  bool commit_due() const;
  bool run_time_key() const;
  host::HostError prepare_filter(const char* filter);
  // Deletes, scans, merges and finishes from start, with the files' caches
  // keeping few clean pages (see cleanpagebudget.h).
  void run_pass(std::uint32_t start);
  // The record to start from; 0 when the key is complete and nothing is done.
  std::uint32_t start_record();
  void delete_entries_from(std::uint32_t start);
  void scan(std::uint32_t start);
  // The data record after data (a live record standing in page, or in a
  // page not known when page is nullptr) and its leaf; none after the
  // table's last.
  tree::FoundRecord next_data(const pagefile::StoredRecord& data, pagefile::CachedPage* page);
  // Copies a stored data record into the record buffer in host form and
  // answers whether it is to get an entry.
  bool takes_entry(const pagefile::StoredRecord& data);
  bool add_element(const pagefile::StoredRecord& data);
  // The key record of a sort element.
  tree::OwnedRecord entry_of(const std::uint8_t* element) const;
  void merge();
  // Writes the entry count and, but for a run-time key, the mark, and
  // commits the key's file.
  void finish();
  void fail(host::HostError error);

  tables::Table& table_;
  host::OpenTable& block_;
  host::KeyDescriptor& key_;
  int index_;  // the key's place among the table's keys
  pagefile::PageFile* key_file_ = nullptr;  // where the key's entries are, once the pass starts
  int pass_;
  int total_passes_;
  host::HostError error_ = host::HostError::kNone;
  std::uint32_t entry_count_ = 0;
  std::uint32_t records_to_process_ = 0;
  std::uint32_t records_processed_ = 0;
  std::uint32_t lowest_duplicate_ = 0;  // 0: none refused
  std::uint32_t resume_record_ = 0;     // 0: the key is complete
  bool commit_failed_ = false;
  std::uint32_t value_length_;
  tables::KeyContext context_;
  FixedSizeElements elements_;
  std::unique_ptr<ExternalSorter> sorter_;
  std::unique_ptr<HstParsed, ParsedDeleter> filter_;
};

}  // namespace vlr::index
