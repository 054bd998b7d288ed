#include "index/buildcontext.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "index/cleanpagebudget.h"
#include "index/entryinserter.h"
#include "index/progress.h"
#include "pagefile/cache.h"
#include "pagefile/commit.h"
#include "pagefile/corruption.h"
#include "pagefile/pagefile.h"
#include "pagefile/bytecoding.h"
#include "tables/datarecords.h"
#include "tables/keyvalue.h"
#include "tables/metadata.h"
#include "tables/oemtext.h"
#include "tables/opentable.h"
#include "tree/recordtree.h"

namespace vlr::index {
namespace {

using host::HostError;
using tree::OwnedRecord;
using tables::Search;
using pagefile::StoredRecord;

constexpr std::uint32_t kRecordNumberSize = tables::kEntryRecordNumberSize;
// Where the record number lies in a data record's key.
constexpr std::uint32_t kDataNumberAt = tables::kTablePrefixLength;

bool has_flag(const host::KeyDescriptor& key, std::uint8_t flag) { return (key.flags & flag) != 0; }

// The default also serves kOk: add_element() can fail for want of an element while the sorter
// itself reports no error.
HostError sort_error(SortStatus status) {
  switch (status) {
    case SortStatus::kWriteError:
    case SortStatus::kReadError:
      return HostError::kAccessDenied;
    default:
      return HostError::kOutOfMemory;
  }
}

// The lower of two record numbers where 0 stands for none.
std::uint32_t lower_of(std::uint32_t a, std::uint32_t b) { return tables::lowers(a, b) ? b : a; }

}  // namespace

BuildContext::BuildContext(tables::Table& table, host::KeyDescriptor& key, int pass, int total)
    : table_(table),
      block_(table.block()),
      key_(key),
      index_(static_cast<int>(&key - table.block().keys)),
      pass_(pass),
      total_passes_(total),
      value_length_(tables::key_length(key)),
      elements_(value_length_ + kRecordNumberSize, value_length_ + kRecordNumberSize) {}

BuildContext::~BuildContext() = default;

int BuildContext::check_field(const Ufo* field) {
  return filter::address_in_buffer(Hst$AddressUfo(field), block_.record, block_.record_length);
}

void BuildContext::release_field(Ufo* field) { Hst$FreeUfo(field); }

pagefile::PageFile& BuildContext::key_file() const { return *key_file_; }

bool BuildContext::commit_due() const {
  const pagefile::PageCache& cache = key_file_->cache();
  const std::uint32_t limit = cache.settings().build_commit_pages;
  return limit != 0 && cache.changed_count() >= limit;
}

bool BuildContext::run_time_key() const { return has_flag(key_, host::kKeyFlagRunTime); }

// The first error wins: if the host stops the build and the commit in finish() then fails too,
// run() still answers kBuildStopped.
void BuildContext::fail(HostError error) {
  if (error_ == HostError::kNone) error_ = error;
}

HostError BuildContext::run(const char* filter) {
  if (HostError error = prepare_filter(filter); error != HostError::kNone) return error;
  block_.deferred_key = &key_;  // the key being built
  const std::uint32_t start = start_record();
  if (start == 0) return HostError::kNone;
  key_file_ = &tables::file_of_index(table_, index_);
  CleanPageBudget budget;
  budget.lower(table_.file());
  budget.lower(key_file());
  try {
    run_pass(start);
  } catch (const pagefile::DataCorruption& corruption) {
    if (corruption.number() != kBuildAbandoned) budget.restore();
    throw;
  } catch (...) {  // a failed allocation, say
    budget.restore();
    throw;
  }
  budget.restore();
  if (lowest_duplicate_ != 0) fail(HostError::kDuplicateKey);
  filter_.reset();
  return error_;
}

void BuildContext::run_pass(std::uint32_t start) {
  resume_record_ = start;
  lowest_duplicate_ = 0;
  const bool full = (block_.state_flags & tables::kTableFullBuild) != 0;
  if (has_flag(key_, host::kKeyFlagOnDemand) || full) {
    delete_entries_from(start);
  } else {
    entry_count_ = tables::count_add(table_, index_, 0);
  }
  const std::uint32_t records = tables::count_add(table_, tables::kTableIndex, 0);
  records_to_process_ = records > entry_count_ ? records - entry_count_ : 0;
  records_processed_ = 0;
  if (error_ == HostError::kNone) scan(start);
  if (error_ == HostError::kNone) merge();
  finish();
}

HostError BuildContext::prepare_filter(const char* filter) {
  filter_.reset();
  if (filter == nullptr) return HostError::kNone;
  filter_.reset(Hst$ParseCString(filter));
  if (filter_ == nullptr) return host::to_host_error(host::to_int(filter::last_filter_error().host_error()));
  if (int error = Hst$AnnotateParsed(filter_.get(), block_.file, this); error != 0) {
    filter_.reset();
    return host::to_host_error(error);
  }
  return HostError::kNone;
}

std::uint32_t BuildContext::start_record() {
  if (run_time_key()) {
    // A run-time key starts from an empty private file every time.
    table_.empty_run_time_key(index_);
    tables::insert_fresh_key_metadata(table_, index_);
    return 1;
  }
  if ((block_.state_flags & tables::kTableFullBuild) != 0) return 1;
  return tables::second_get(table_, index_);
}

void BuildContext::delete_entries_from(std::uint32_t start) {
  pagefile::PageFile& file = key_file();
  const std::uint32_t counted = tables::count_add(table_, index_, 0);
  std::uint32_t kept = 0;
  std::uint32_t deleted = 0;
  OwnedRecord position(pagefile::new_record(tables::kEntryValueAt, 0));
  pagefile::put32_be(position->bytes(), table_.number());
  position->bytes()[tables::kEntryKeyNumberAt] = static_cast<std::uint8_t>(key_.number_in_file);
  pagefile::StoredRecord* kept_entry = nullptr;  // live until the tree next changes
  tree::RecordTree tree(file);
  while (error_ == HostError::kNone) {
    pagefile::StoredRecord* entry = tables::find_near(file, kept_entry ? *kept_entry : *position, Search::kForward);
    if (entry == nullptr) break;
    if (tables::entry_record_number(*entry) < start) {
      ++kept;
      kept_entry = entry;
      continue;
    }
    position.reset(pagefile::key_copy(*entry));
    kept_entry = nullptr;
    tree.delete_record(entry);
    ++deleted;
    if (commit_due()) {
      // The key is marked incomplete from start before the deletions go home.
      entry_count_ = counted > deleted ? counted - deleted : 0;
      finish();
    }
  }
  entry_count_ = kept;
}

void BuildContext::scan(std::uint32_t start) {
  sorter_ = std::make_unique<ExternalSorter>(elements_, kSortRunBytes, kSortReaderBuffer);
  context_ = table_.key_context();
  BuildProgress progress(block_, pass_, total_passes_, records_to_process_);
  // The scan reads each record into the record buffer; the program's
  // record is put back afterwards.
  std::uint8_t* buffer = block_.record;
  const std::vector<std::uint8_t> program_record(buffer, buffer + table_.record_length());
  tree::FoundRecord at{tables::find_data(table_, start - 1, Search::kForward), nullptr};
  while (at.record != nullptr) {
    const pagefile::StoredRecord& data = *at.record;
    const std::uint32_t number = tables::record_number_of(data);
    if (takes_entry(data) && !add_element(data)) {
      fail(sort_error(sorter_->status()));
      break;
    }
    if (!progress.due()) {
      ++records_processed_;
      at = next_data(data, at.page);
      continue;
    }
    const bool stop = progress.report(records_processed_);
    ++records_processed_;
    if (stop) {
      fail(HostError::kBuildStopped);
      sorter_.reset();
      break;
    }
    // The host may have worked on the file during the event.
    at = {tables::find_data(table_, number, Search::kForward), nullptr};
  }
  std::copy(program_record.begin(), program_record.end(), buffer);
}

tree::FoundRecord BuildContext::next_data(const pagefile::StoredRecord& data, pagefile::CachedPage* page) {
  pagefile::PageFile& file = table_.file();
  const pagefile::PageRef leaf = page != nullptr ? page->ref : 0;
  const tree::FoundRecord next = tree::RecordTree(file).next_after_with_page(data, page);
  const bool more = next.record != nullptr && tables::same_table_and_kind(*next.record, data);
  if (page != nullptr && next.page != page) {
    // The scan has left the leaf and reads it no more: a clean one goes from
    // the cache now instead of crowding out pages of more use (and taking
    // memory) until the trimming reaches it. The way to the next leaf may
    // have trimmed it already.
    pagefile::CachedPage* left = file.cache().find(leaf);
    if (left == page && !left->changed && left->level == 0 && leaf != file.header().root()) {
      file.discard_page(left);
    }
  }
  return more ? next : tree::FoundRecord{};
}

bool BuildContext::takes_entry(const pagefile::StoredRecord& data) {
  std::uint8_t* buffer = block_.record;
  const std::size_t length = table_.record_length();
  const std::size_t stored = std::min<std::size_t>(length, data.data_length());
  std::memcpy(buffer, data.data(), stored);
  std::memset(buffer + stored, 0, length - stored);
  if (tables::is_left_out(key_, buffer)) return false;
  if (table_.stores_oem()) tables::from_oem(block_, buffer);
  return filter_ == nullptr || Hst$EvalS(filter_.get(), kEvalLeaveOut) != 1;
}

bool BuildContext::add_element(const pagefile::StoredRecord& data) {
  // A run that is due leaves before the element is made, freeing all.
  if (!sorter_->make_room()) return false;
  auto* element = static_cast<std::uint8_t*>(elements_.allocate());
  if (element == nullptr) return false;
  tables::encode(key_, block_.record, context_, element);
  std::memcpy(element + value_length_, data.bytes() + kDataNumberAt, kRecordNumberSize);
  if (sorter_->add(element)) return true;
  elements_.release(element);
  return false;
}

OwnedRecord BuildContext::entry_of(const std::uint8_t* element) const {
  // The element is the entry's value and record number; with duplicates the
  // record number belongs to the key, without them it is the entry's data.
  const std::uint32_t length = value_length_ + kRecordNumberSize;
  const bool duplicates = has_flag(key_, host::kKeyFlagDuplicates);
  OwnedRecord entry(pagefile::new_record(tables::kEntryValueAt + (duplicates ? length : value_length_),
                                    duplicates ? 0 : kRecordNumberSize));
  std::uint8_t* bytes = entry->bytes();
  pagefile::put32_be(bytes, table_.number());
  bytes[tables::kEntryKeyNumberAt] = static_cast<std::uint8_t>(key_.number_in_file);
  std::memcpy(bytes + tables::kEntryValueAt, element, length);
  return entry;
}

void BuildContext::merge() {
  if (SortStatus status = sorter_->finish(); status != SortStatus::kOk) {
    fail(sort_error(status));
    return;
  }
  EntryInserter inserter(key_file());
  const bool duplicates = has_flag(key_, host::kKeyFlagDuplicates);
  while (error_ == HostError::kNone) {
    void* element = sorter_->next();
    if (element == nullptr) {
      if (sorter_->status() != SortStatus::kOk) {
        fail(sort_error(sorter_->status()));
      } else {
        resume_record_ = 0;  // every record has its entry
      }
      break;
    }
    OwnedRecord entry = entry_of(static_cast<const std::uint8_t*>(element));
    const std::uint32_t number = pagefile::get32_be(static_cast<const std::uint8_t*>(element) + value_length_);
    elements_.release(element);
    const EntryInserter::Outcome outcome = inserter.insert(std::move(entry));
    if (outcome.inserted) {
      ++entry_count_;
    } else if (!duplicates && outcome.existing_record != number) {
      lowest_duplicate_ = lower_of(lowest_duplicate_, number);
    }
    if (commit_due()) finish();
  }
  sorter_.reset();
}

void BuildContext::finish() {
  // After a failed commit the file is as it was before it: nothing counted
  // since then is in it.
  if (commit_failed_) return;
  if (!run_time_key()) tables::second_set(table_, index_, lower_of(lowest_duplicate_, resume_record_));
  const std::uint32_t stored = tables::count_add(table_, index_, 0);
  if (stored != entry_count_) {
    (void)tables::count_add(table_, index_, static_cast<std::int32_t>(entry_count_ - stored));
  }
  if (run_time_key()) return;
  if (int result = pagefile::commit(key_file()); result != 0) {
    commit_failed_ = true;
    fail(host::to_host_error(result));
  }
}

}  // namespace vlr::index
