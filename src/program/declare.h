// Declaring a file the way a program of the host does, and running
// statements on it. A FileDeclaration lists the file's texts, option bits,
// record layout, keys and memos; a DeclaredFile builds from it the host's own
// blocks (HostFCB, HostKCBs, memo blocks, the layout description and the
// record buffer) at stable addresses, and runs operations on them through the
// driver's entry (program/statements.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/blocks.h"
#include "host/driverblocks.h"
#include "host/errorstate.h"
#include "host/operations.h"
#include "host/recordlayout.h"
#include "host/secret.h"

namespace program {

// An offset for a field that starts where the previous field of its group ended.
constexpr std::int32_t kNextOffset = -1;

struct FieldDeclaration {
  std::string label;
  std::uint8_t type = host::type::kLong;
  std::int32_t element_size = 4;
  std::vector<std::int32_t> dimensions = {};  // empty: a single element
  std::int32_t offset = kNextOffset;
  std::string external_name = {};
  std::uint8_t decimals = 0;
  std::string picture = {};
};

// Key component values as the host stores them, both naming the field by its
// number from 1.
constexpr std::int32_t ascending(int field_number) { return field_number; }
constexpr std::int32_t descending(int field_number) { return ~(field_number - 1); }

struct KeyDeclaration {
  std::string name;
  std::vector<std::int32_t> components;
  std::uint32_t flags = 0;  // kKeyDuplicates, kKeyOmitEmpty, kKeyNoCase, kKeyOnDemand
  std::string second_name = {};
};

struct MemoDeclaration {
  std::string name;
  std::int32_t size;
  std::uint8_t flags = 0;  // kMemoBinary, kMemoBlob
  std::string second_name = {};
};

// A declaration complete as the host's blocks hold it: texts as given,
// every layout item with its final sizes, keys and memos. A DeclaredFile is
// built from one; one can be taken from any HostFCB and carried to another
// process (encode, decode), where it declares the same file again.
struct DeclarationImage {
  std::string name;            // the name text's bytes, a length byte first for kTextLengthPrefixed
  std::int32_t name_form = 0;  // 0 (the name's own length), kTextZeroTerminated or kTextLengthPrefixed
  std::string options;
  host::SecretText owner;
  std::uint8_t option_bits = 0;
  std::uint32_t host_flags = 0;
  std::int32_t record_length = 0;
  std::vector<HostFieldDesc> items;  // empty: no layout
  bool key_array = true;             // false: the key count without key blocks
  std::vector<KeyDeclaration> keys;
  std::vector<MemoDeclaration> memos;

  static DeclarationImage of(const HostFCB& file);
  std::string encode() const;
  // nullopt for bytes that are not an encoded image.
  static std::optional<DeclarationImage> decode(std::string_view bytes);
};

class FileDeclaration {
 public:
  explicit FileDeclaration(std::string file_name);

  FileDeclaration& driver_options(std::string text);
  FileDeclaration& owner(std::string password);
  FileDeclaration& option_bits(std::uint8_t bits);
  // The host flags the file's driver state gets (host::kHostFlagKeepLast...).
  FileDeclaration& host_flags(std::uint32_t flags);
  // How the file name text is handed over: its length (the default),
  // kTextZeroTerminated or kTextLengthPrefixed.
  FileDeclaration& name_form(std::int32_t form);
  // The record length; by default the size of the layout.
  FileDeclaration& record_length(std::int32_t length);
  // The type of item 0, the record itself: a group unless changed.
  FileDeclaration& record_type(std::uint8_t type);
  // Keeps the key count but gives no key array.
  FileDeclaration& without_key_array();

  // Each answers the item's number in the layout (the first field is 1).
  int field(FieldDeclaration decl);
  int begin_group(std::string label, std::vector<std::int32_t> dimensions = {},
                  std::int32_t offset = kNextOffset);
  void end_group();

  int key(KeyDeclaration decl);    // the key's position, from 0
  int memo(MemoDeclaration decl);  // the memo's position, from 0

  // The declaration complete: open groups are ended, item 0 takes the
  // record's extent.
  DeclarationImage image() const;

 private:
  struct Level {
    int item;
    std::int32_t running;
  };

  std::string file_name_;
  std::string options_;
  host::SecretText owner_;
  std::uint8_t option_bits_ = 0;
  std::uint32_t host_flags_ = 0;
  std::int32_t name_form_ = 0;
  std::optional<std::int32_t> record_length_;
  bool key_array_ = true;
  std::vector<HostFieldDesc> items_;
  std::vector<Level> levels_;
  std::vector<KeyDeclaration> keys_;
  std::vector<MemoDeclaration> memos_;
};

// What one statement left: the entry's result, the host's error state and
// the text the operation pushed, if any.
struct Result {
  std::intptr_t value = 0;
  int error = 0;
  std::optional<std::string> text;
  host::ErrorState state;
};

class DeclaredFile {
 public:
  explicit DeclaredFile(const FileDeclaration& declaration);
  explicit DeclaredFile(const DeclarationImage& image);
  ~DeclaredFile();  // detaches the driver state still attached
  DeclaredFile(const DeclaredFile&) = delete;
  DeclaredFile& operator=(const DeclaredFile&) = delete;

  HostFCB* fcb() { return &fcb_; }
  HostKCB* key(int position) { return keys_.at(static_cast<std::size_t>(position)).get(); }
  HostMemoBlock* memo(int position) { return memos_.at(static_cast<std::size_t>(position)).get(); }
  std::uint8_t* record() { return record_.data(); }
  const class_descriptor& layout() const { return *layout_; }
  host::OpenTable* table() const { return fcb_.open_table; }

  // Runs an operation as a statement: a clear error state, string 1 on top of
  // the string stack (string 2 under it), the words in order.
  Result run(host::Op operation, std::vector<std::string> strings = {},
             std::vector<std::intptr_t> words = {});
  // The same for a key operation: the key's HostKCB goes first in the words.
  Result run_on_key(host::Op operation, int key, std::vector<std::string> strings = {},
                    std::vector<std::intptr_t> words = {});

 private:
  struct KeyBlock {
    std::string name, second_name;
    std::vector<std::int32_t> components;
  };
  struct MemoTexts {
    std::string name, second_name;
  };

  std::string name_, options_;
  host::SecretText owner_;
  std::unique_ptr<class_descriptor> layout_;
  std::vector<std::uint8_t> record_;
  std::vector<KeyBlock> key_texts_;
  std::vector<std::unique_ptr<HostKCB>> keys_;
  std::vector<HostKCB*> key_array_;
  std::vector<MemoTexts> memo_texts_;
  std::vector<std::unique_ptr<HostMemoBlock>> memos_;
  std::vector<HostMemoBlock*> memo_array_;
  HostFCB fcb_{};
};

}  // namespace program
